// The worksheet being edited, with its texts held to their limits.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The worksheet being edited: read from the record the backend keeps for a lesson, written back
// with every text clipped to its limit, practice assignments always before closing ones. Keys it
// does not interpret travel through unchanged. Main thread only.
class WorksheetDraft : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;

    struct Block {
        std::string id;
        std::string kop;
        std::string tekst;
        friend bool operator==(const Block&, const Block&) = default;
    };
    struct Assignment {
        std::string id;
        std::string onderdeel = "oefenen";
        std::string soort = "open";
        std::string opdracht;
        std::string optiesTekst;
        std::int64_t antwoordRegels = 0;
        std::string antwoord;
        friend bool operator==(const Assignment&, const Assignment&) = default;

        static Assignment fromRecord(const Map& record);
        Map record() const;
    };
    struct Fields {
        Map base;
        std::string titel;
        std::string inleiding;
        std::vector<Block> uitleg;
        std::vector<Assignment> opdrachten;
        std::string samenvatting;
        std::string tipsTekst;
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    static constexpr std::size_t titleLimit = 120;
    static constexpr std::size_t introductionLimit = 800;
    static constexpr std::size_t blockTextLimit = 2500;
    static constexpr std::size_t maximumBlocks = 5;
    static constexpr std::size_t maximumAssignments = 30;
    static constexpr std::size_t taskLimit = 1500;
    static constexpr std::size_t maximumOptions = 6;
    static constexpr std::size_t lineLimit = 300;
    static constexpr std::size_t answerLimit = 2000;
    static constexpr std::size_t summaryLimit = 1500;
    static constexpr std::size_t maximumTips = 5;
    static constexpr std::int64_t maximumAnswerLines = 14;

    explicit WorksheetDraft(QObject* parent = nullptr);

    const Fields& fields() const { return fields_; }
    // Every change goes through here; an equal value tells nobody.
    template <typename T> void set(T Fields::* field, T value)
    {
        if (fields_.*field == value) return;
        fields_.*field = std::move(value);
        changedFields();
    }
    void setAssignment(std::size_t index, Assignment assignment);
    void setBlock(std::size_t index, Block block);

    void load(const Map& record);
    Map content() const;
    // The content as compact JSON with sorted keys, kept until the next change: a redraw that
    // asks again costs nothing.
    const std::string& signature() const;
    // The same, computed afresh (what the cache saves, for the benchmark).
    std::string computeSignature() const;
    std::uint64_t revision() const { return revision_; }
    bool isComplete() const;

    void addBlock();
    void addAssignment(std::string_view part);
    bool canMoveAssignment(std::ptrdiff_t index, std::ptrdiff_t offset) const;
    void moveAssignment(std::ptrdiff_t index, std::ptrdiff_t offset);
    void orderAssignments();

    // The non-empty lines, each trimmed of spaces and tabs.
    static std::vector<std::string> lines(std::string_view text);

Q_SIGNALS:
    void changed();

private:
    void changedFields();
    Fields fields_;
    std::uint64_t revision_ = 0;
    mutable std::uint64_t signedRevision_ = ~std::uint64_t{0};
    mutable std::string signature_;
};

// The typed text held to its limits: whole (its first `maxLength` characters) or by line (at most
// `maxLines` non-blank lines of `maxLength`, blank lines kept). Characters are user-perceived ones.
std::string limitText(std::string_view text, std::size_t maxLength, std::size_t maxLines, bool wholeText);

} // namespace Korvane
