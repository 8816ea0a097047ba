// The local callables of a lesson's worksheet and the record they keep it in.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/AnyValue.h"

#include <string>

namespace CloudBackend {

// A lesson's worksheet, kept in "lesWerkbladen/<lesson id>" of the caller's tenant database as
// {"inhoud", "aangepast", "lesRevisie" (the lesson's revision it was made for)}. Only who may save
// the lesson acts (its maker, a "bewerkers" colleague, the staff member it is shared with);
// pupils and others get permission-denied. Every payload carries "tenant", "id" and "env".
//   "leesLesWerkblad" {"opnieuw"?}: the stored worksheet, made first when there is none or when
//        "opnieuw" asks for a new one (by the model server when one answers, else from the
//        lesson's own fields). → {"inhoud", "aangepast", "verouderd" (the lesson was saved since)}.
//   "bewerkLesWerkbladMetAi" {"prompt", "current", "history", "revision"?}: the model server's
//        proposal for the whole sheet (unavailable without one); a "revision" other than the
//        lesson's ("les-<lesRevisie>") is aborted. → {"proposed", "explanation"?, "revision"}.
//        Nothing is stored.
//   "bewaarLesWerkblad" {"inhoud"}: stores the sheet as adapted by hand. → as "leesLesWerkblad".
//   "maakLesWerkblad" {"variant": "werkblad" | "antwoorden"}: the stored sheet (made first when
//        there is none) drawn as a PDF by the export's writer, the answer sheet with each model
//        answer. → {"pdfBase64", "fileName", "mimeType"}.
void registerWorksheetFunctions(LocalBackend& backend, std::string modelServer);

// The worksheet as Markdown for the PDF writer: the sheet itself, or (answers) the answer sheet.
std::string worksheetMarkdown(const DesktopCore::AnyValue::Map& sheet, bool answers);

} // namespace CloudBackend
