// The list of a pupil's published lessons, kept once per account.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <expected>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Korvane {

// One published lesson as the library knows it: its record id and its fields.
struct LessonItem {
    std::string recordID;
    DesktopCore::AnyValue::Map data;

    // "naam" when it is a non-empty text, else the record id.
    std::string name() const;
    // "beschrijving" when it is a text, else empty.
    std::string description() const;
    // False only for a worksheet that is not also digital: "lesvorm" with "werkblad" true and
    // "digitaal" false; other values of either count as missing.
    bool isDigital() const;

    friend bool operator==(const LessonItem&, const LessonItem&) = default;
};

// The published lessons shared with one of a pupil's groups: one live query per group, merged,
// each lesson once, worksheet-only lessons left out, ordered by name as a file browser orders.
// Main thread only; the queries' results are applied on the main thread while the model exists.
class StudentLessonsModel : public QObject {
    Q_OBJECT

public:
    // A group's query result, or the text of its error.
    using Result = std::expected<std::vector<LessonItem>, std::string>;

    StudentLessonsModel(SignedInContext context, FlamelinkStore::DatabaseProvider databases, QObject* parent = nullptr);
    ~StudentLessonsModel() override;

    // "groepen/<id>" of the home group ("groep", else "stamgroep", when a document reference),
    // then of every member group, then "lesgroepen/<id>" of every lesson group; each path once.
    static std::vector<std::string> groupPaths(const SignedInContext& context);
    // The digital items whose id is not taken yet, in order; each kept id is taken.
    static std::vector<LessonItem> uniqueDigitalLessons(const std::vector<LessonItem>& items, std::set<std::string>& taken);
    static void sortByName(std::vector<LessonItem>& items);

    const std::vector<LessonItem>& lessons() const { return lessons_; }
    bool loading() const { return loading_; }
    bool failed() const { return failed_; }

    // Opens the queries; once per model.
    void startListening();
    // One event of one group's query.
    void applySnapshot(const std::string& path, std::size_t pathCount, Result result);

Q_SIGNALS:
    void lessonsChanged();
    void loadingChanged();
    void failedChanged();

private:
    void setLoading(bool loading);

    SignedInContext context_;
    FlamelinkStore::DatabaseProvider databases_;
    std::vector<LessonItem> lessons_;
    bool loading_ = true;
    bool failed_ = false;
    bool started_ = false;
    std::vector<CloudBackend::ListenerRegistration> listeners_;
    std::map<std::string, std::vector<LessonItem>> sources_;
};

// The lesson models of the accounts signed in during this run, by user and organisation: a later
// sidebar of the same account reuses the model and its queries.
class StudentLessonsCache {
public:
    static StudentLessonsCache& shared();

    // The account's model, made and started on first use. Main thread.
    StudentLessonsModel& model(const SignedInContext& context, const FlamelinkStore::DatabaseProvider& databases);
    static std::string key(const SignedInContext& context);
    // The account that left keeps no model listening under the next one; each goes once its
    // pending events are handled.
    void signedOut();

private:
    std::map<std::string, std::unique_ptr<StudentLessonsModel>> models_;
};

} // namespace Korvane
