// Reading a processed document's stored paragraphs and its file record, live.

#include "Korvane/Files/FileSummaryModel.h"

#include "Korvane/Backend/ModelThreads.h"

#include "CloudBackend/Firestore.h"

#include <QPointer>

namespace Korvane {

using DesktopCore::AnyValue;

// Holds the paragraphs and the file record of one document and keeps both current through two
// snapshot listeners. start() adds the listeners; their callbacks decode a snapshot and pass the
// result through onMainThread(), where the members are replaced and changed() is sent. stop()
// removes both listeners, and the destructor calls it. The mode set by setFullText() decides which
// text joinedText() returns, without reading anything again.
FileSummaryModel::FileSummaryModel(CloudFileItem item, std::string uid, FlamelinkStore::DatabaseProvider databases, QObject* parent)
    : QObject(parent), item_(std::move(item)), uid_(std::move(uid)), databases_(std::move(databases))
{
}

FileSummaryModel::~FileSummaryModel()
{
    stop();
}

// Turns a stored document into a Paragraph. A field that is missing or of another type leaves its
// default, an empty text or 0 tokens, so a half-written document still gives a row.
FileSummaryModel::Paragraph FileSummaryModel::paragraph(std::string id, const AnyValue::Map& data)
{
    Paragraph paragraph{std::move(id), {}, {}, 0};
    const auto field = [&](const char* key) -> const AnyValue* {
        const auto found = data.find(key);
        return found == data.end() ? nullptr : &found->second;
    };
    if (const auto* summary = field("samenvatting"); summary && summary->stringValue()) paragraph.summary = *summary->stringValue();
    if (const auto* text = field("tekstUitDocument"); text && text->stringValue()) paragraph.text = *text->stringValue();
    if (const auto* tokens = field("tokens")) {
        if (tokens->kind() == AnyValue::Kind::Integer) paragraph.tokens = *tokens->intValue();
        // Keeps the cast within the range of a 64-bit integer, beyond which it is undefined. 12.7
        // becomes 12; a NaN fails the comparison and leaves 0.
        if (tokens->kind() == AnyValue::Kind::Double && std::abs(*tokens->doubleValue()) < 9.0e18)
            paragraph.tokens = static_cast<std::int64_t>(*tokens->doubleValue());
    }
    return paragraph;
}

void FileSummaryModel::start()
{
    const auto db = databases_ ? databases_(std::nullopt) : nullptr;
    if (!db) {
        // Without a database the model counts as loaded and empty, which ends the loading display.
        // changed() is sent before start() returns, so connect first.
        loaded_ = true;
        Q_EMIT changed();
        return;
    }
    // The callbacks may come after the model has gone. They hold this pointer, which Qt sets to
    // null then, and not the model itself.
    QPointer<FileSummaryModel> guard(this);
    const auto record = db->collection("bestanden").document(item_.id);
    fileListener_ = record.addSnapshotListener([guard](const CloudBackend::DocumentSnapshot& snapshot) {
        auto item = CloudFileItem::decode(snapshot);
        // A snapshot that cannot be decoded leaves the last good record in place.
        if (!item) return;
        onMainThread(guard, [item = std::move(*item)](FileSummaryModel& model) {
            model.live_ = item;
            Q_EMIT model.changed();
        });
    });
    const auto delivered = [guard](std::vector<Paragraph> paragraphs) {
        onMainThread(guard, [paragraphs = std::move(paragraphs)](FileSummaryModel& model) {
            model.paragraphs_ = paragraphs;
            model.loaded_ = true;
            Q_EMIT model.changed();
        });
    };
    paragraphListener_ = db->collection("documenten")
                             .where("file", CloudBackend::FilterOperator::arrayContains, AnyValue(record.value()))
                             .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(uid_))
                             .orderBy("volgnummer")
                             .addSnapshotListener(
                                 [delivered](const CloudBackend::QuerySnapshot& snapshot) {
                                     // Every snapshot gives the complete list, which replaces the
                                     // old one, so removed paragraphs vanish without separate
                                     // handling.
                                     std::vector<Paragraph> paragraphs;
                                     for (const auto& document : snapshot.documents)
                                         if (document.exists()) paragraphs.push_back(paragraph(std::string(document.id()), document.data()));
                                     delivered(std::move(paragraphs));
                                 },
                                 // A failing query ends the loading with no paragraphs.
                                 [delivered](const CloudBackend::BackendError&) { delivered({}); });
}

void FileSummaryModel::stop()
{
    paragraphListener_.remove();
    fileListener_.remove();
}

void FileSummaryModel::setFullText(bool fullText)
{
    // Choosing the mode already shown sends no signal and so costs no rebuild.
    if (fullText == fullText_) return;
    fullText_ = fullText;
    Q_EMIT changed();
}

std::string FileSummaryModel::joinedText() const
{
    std::string joined;
    for (std::size_t index = 0; index < paragraphs_.size(); ++index) {
        // Empty texts keep their line: "A", "" and "C" join to "A", an empty line and "C".
        if (index > 0) joined += '\n';
        joined += fullText_ ? paragraphs_[index].text : paragraphs_[index].summary;
    }
    return joined;
}

std::int64_t FileSummaryModel::totalTokens() const
{
    std::int64_t total = 0;
    for (const auto& paragraph : paragraphs_) total += paragraph.tokens;
    return total;
}

} // namespace Korvane
