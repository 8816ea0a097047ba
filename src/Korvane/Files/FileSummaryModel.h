// The live paragraphs and record of one processed document, for its summary sheet.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Files/CloudFileItem.h"

#include "CloudBackend/ListenerRegistration.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane {

// The paragraphs the backend stored for one processed document ("documenten" of the file and its
// owner, by "volgnummer"), and the file's own record, both live. Reads only. Main thread.
class FileSummaryModel : public QObject {
    Q_OBJECT

public:
    struct Paragraph {
        std::string id;
        std::string summary;
        std::string text;
        std::int64_t tokens = 0;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };

    FileSummaryModel(CloudFileItem item, std::string uid, FlamelinkStore::DatabaseProvider databases, QObject* parent = nullptr);
    ~FileSummaryModel() override;

    void start();
    void stop();

    // The record as it is now; the file as opened until the record is read.
    const CloudFileItem& current() const { return live_ ? *live_ : item_; }
    const CloudFileItem& item() const { return item_; }
    const std::vector<Paragraph>& paragraphs() const { return paragraphs_; }
    bool loaded() const { return loaded_; }
    bool fullText() const { return fullText_; }
    void setFullText(bool fullText);

    // The shown texts of every paragraph, one line feed between them; the sum of their tokens.
    std::string joinedText() const;
    std::int64_t totalTokens() const;

    static Paragraph paragraph(std::string id, const DesktopCore::AnyValue::Map& data);

Q_SIGNALS:
    void changed();

private:
    CloudFileItem item_;
    std::string uid_;
    FlamelinkStore::DatabaseProvider databases_;
    std::optional<CloudFileItem> live_;
    std::vector<Paragraph> paragraphs_;
    bool loaded_ = false;
    bool fullText_ = false;
    CloudBackend::ListenerRegistration paragraphListener_;
    CloudBackend::ListenerRegistration fileListener_;
};

} // namespace Korvane
