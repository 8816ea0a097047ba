// The local server's workflow runner of chat turns.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

namespace CloudBackend {

// The workflow runner of chat turns:
//   "executeWorkflow"  runs the asked version ("workflowVersion", else the record's "activeVersion")
//                      of the "workflows" record "workflowId" for the message "chatberichtId" of the
//                      chat "chatId" in the tenant database "locale", for the chat's owner only. From
//                      the start step it follows the routes: "llm", "evaluate" and "subagent" steps
//                      are turns of "generateAIResponse"; a "condition" takes the first branch whose
//                      condition (WorkflowConditions.h) holds, else "else"; an "approval" stops the run
//                      with its choices until a turn brings "resume" {"choice", "text"}; "end" adds its
//                      "eindBericht". The message gets "workflowSteps", "response", "awaitingApproval"
//                      and "status" "afgerond"; a failed run gets "fout" with the reason, which is also
//                      the call's failed-precondition error. The run's state is "workflowRuns/<chatId>"
//                      in the tenant database, so a waiting run survives a restart.
//   "deleteWorkflowState"  forgets the caller's state of "chatId" (when given).
//   "triggerCustomN8nWorkflow"  "describe": the start step's "intakeForm"; "start" {"workflowId",
//                      "locale", "nativeRequestId", "formData", "files": [{"id", "field"}]}: the caller's
//                      "n8n-workflow" chat with its "n8nRun", made once per "nativeRequestId" and only
//                      with the caller's own files, then the same runner reports each step in a message
//                      of the chat; an approval offers "n8nApprovalChoices" with "n8nResumeId" = chat
//                      id, the answer becomes a Markdown file in "bestanden" listed in "output.files";
//                      "recover-run" runs again a run still "prepared" or "sending".
//   "resumeN8nWorkflow"  {"runId", "decision", "text", "locale"}: an offered decision from the chat's owner.
void registerWorkflowRunFunctions(LocalBackend& backend);

} // namespace CloudBackend
