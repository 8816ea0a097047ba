// The local server's lesson functions: saving a lesson, editing it with AI, and who may change it.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "DesktopCore/Clock.h"

#include <expected>
#include <memory>
#include <string>

namespace CloudBackend {

// "saveLesson" {"record": {"id", ...}, "status"?}: merges the record (callable marks read) into
// "lessen/<id>"; a sent status becomes its publication status, else a stored lesson keeps its own;
// only the lesson's maker, one of its "bewerkers" or the staff member "gedeeldMetMedewerkers"
// names; a lesson not stored yet is made by the caller ("publish" unless sent). Each save counts
// "lesRevisie" up. → {"success"}. Registered with the teacher oversight functions, which own the clock.
std::expected<DesktopCore::AnyValue, BackendError> saveLesson(LocalBackend& engine,
                                                              const std::shared_ptr<const DesktopCore::Clock>& clock,
                                                              const DesktopCore::AnyValue& payload, const CallContext& context);

// "editLessonWithAi" {"id", "prompt", "current", "currentSettings", "history", "previous"?,
// "revision"?} → {"proposed", "explanation"?, "settings"?, "revision"}: asks the Ollama-compatible
// `modelServer` for a JSON proposal (unavailable without one). The revision names the lesson's
// "lesRevisie"; a request with another one is aborted. Only who may save the lesson asks.
void registerLessonFunctions(LocalBackend& backend, std::string modelServer);

// Whether the caller may change the lesson: its maker, a colleague its "bewerkers" lists, or the
// staff member "gedeeldMetMedewerkers" refers to.
bool mayEditLesson(const GroupTeacher& caller, const DocumentSnapshot& lesson, const std::string& uid);

} // namespace CloudBackend
