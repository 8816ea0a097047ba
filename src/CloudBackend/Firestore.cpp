// The document service's shared parts: write placeholders, snapshots, making and applying writes, references and
// queries.

#include "CloudBackend/Firestore.h"

#include "CloudBackend/QueryEvaluation.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <limits>

namespace CloudBackend {

namespace {

// A value directly in the document has depth 1 and every map or array around it adds one, so depth
// 20 passes and 21 is refused. This also bounds the recursion in WriteParser::parse.
constexpr int maxNestingDepth = 20;
// WriteBatch::commit compares against this once, not while writes are being added; exactly 500
// passes.
constexpr std::size_t maxBatchWrites = 500;

BackendError invalidArgument(std::string message)
{
    return BackendError(Service::firestore, StatusCode::invalidArgument, std::move(message));
}

// The result is a view into the given path, so the ids made with it last only as long as the
// snapshot or reference that owns the path. A path without a slash comes back whole.
std::string_view lastSegment(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Turns application data with placeholders into written values, the field mask (merge) and the
// server-timestamp paths.
class WriteParser {
public:
    // The mode decides where deleteField() is accepted and who fills the mask: nobody for set,
    // this parser for merge, makeUpdateWrite for update.
    enum class Mode { set, merge, update };

    explicit WriteParser(Mode mode) : mode_(mode) {}

    // Merge mode records leaves rather than the maps around them, so members the caller left out
    // survive: {a: {b: 1}} records a.b, and a stored a.c stays.
    std::vector<FieldPath> mask;
    // These paths and the increments below have no value in the parsed fields; applyWrite fills
    // them in. The lists grow over all calls on one parser, so each write needs a parser of its
    // own.
    std::vector<FieldPath> serverTimestamps;
    std::vector<std::pair<FieldPath, AnyValue>> increments;

    std::expected<DocumentData, BackendError> document(const DocumentData& data)
    {
        DocumentData fields;
        for (const auto& [key, value] : data) {
            TRY(checkKey(key));
            // The key becomes one segment unsplit: {"a.b": 1} names a field called a.b, not b
            // inside a. Splitting at dots happens only for update data.
            auto parsed = TRY(parse(value, FieldPath({key}), 1, false));
            if (parsed) fields.emplace(key, std::move(*parsed));
        }
        return fields;
    }

    // One value of update data; none when it was a placeholder.
    std::expected<std::optional<AnyValue>, BackendError> updateValue(const AnyValue& value, const FieldPath& path)
    {
        // Depth starts at the length of the path, so a value for a.b.c counts as level 3 and a
        // long path cannot get round the nesting limit.
        return parse(value, path, static_cast<int>(path.segments().size()), false);
    }

private:
    static std::expected<void, BackendError> checkKey(const std::string& key)
    {
        if (key.empty()) return std::unexpected(invalidArgument("empty field name"));
        // The size test requires two separate pairs of underscores: "__" and "___" are allowed,
        // "____" is refused.
        if (key.size() >= 4 && key.starts_with("__") && key.ends_with("__"))
            return std::unexpected(invalidArgument("field names of the form __name__ are reserved"));
        // size() counts bytes, so a name with accented letters reaches the limit in fewer than
        // 1500 characters.
        if (key.size() > 1500) return std::unexpected(invalidArgument("field name too long"));
        if (!DesktopCore::isValidUTF8(key)) return std::unexpected(invalidArgument("field name is not UTF-8"));
        return {};
    }

    // `inArray`: somewhere inside an array; `isElement`: directly an element of one.
    std::expected<std::optional<AnyValue>, BackendError> parse(const AnyValue& value, const FieldPath& path, int depth,
                                                               bool inArray, bool isElement = false)
    {
        if (depth > maxNestingDepth) return std::unexpected(invalidArgument("data nested more than 20 levels deep"));
        // A placeholder is itself a map with one member, so it has to be recognised before the Map
        // case below, which would treat that member as ordinary data.
        if (const auto placeholder = FieldValue::kindOf(value)) {
            if (inArray) return std::unexpected(invalidArgument("placeholders cannot stand inside arrays"));
            if (*placeholder == FieldValue::Kind::serverTimestamp) {
                serverTimestamps.push_back(path);
                return std::nullopt;
            }
            if (*placeholder == FieldValue::Kind::increment) {
                // The operand can be dereferenced without a test, since kindOf answers increment
                // only when incrementOperand found a number.
                increments.emplace_back(path, *FieldValue::incrementOperand(value));
                return std::nullopt;
            }
            if (mode_ == Mode::set)
                return std::unexpected(invalidArgument("deleteField() needs set with merge, or update"));
            // makeUpdateWrite takes out the deletions that stand directly in the update data
            // before it calls the parser, so one that arrives here is nested inside a map.
            if (mode_ == Mode::update)
                return std::unexpected(invalidArgument("deleteField() only stands at the top of update data"));
            // A path in the mask without a value in the fields is how a removal is expressed;
            // applyWrite reads it that way.
            mask.push_back(path);
            return std::nullopt;
        }
        switch (value.kind()) {
        case AnyValue::Kind::Map: {
            const auto& members = *value.mapValue();
            DocumentData parsed;
            for (const auto& [key, member] : members) {
                TRY(checkKey(key));
                // A placeholder yields none and its key is left out: {a: {t: serverTimestamp}}
                // gives the fields {a: {}} and the timestamp path a.t. inArray is passed on, so a
                // map inside an array still refuses placeholders; isElement is not, so that map
                // may hold an array.
                auto child = TRY(parse(member, path.appending(key), depth + 1, inArray));
                if (child) parsed.emplace(key, std::move(*child));
            }
            // An empty map has no leaf to record, so it goes into the mask itself or the merge
            // would drop it. The test is on members and not on parsed: a map with only
            // placeholders also parses to empty, and masking it would replace the stored map and
            // lose its other members.
            if (members.empty() && mode_ == Mode::merge && !inArray) mask.push_back(path);
            return AnyValue(std::move(parsed));
        }
        case AnyValue::Kind::Array: {
            // Only direct nesting is refused: [[1]] fails, [{x: [1]}] passes.
            if (isElement) return std::unexpected(invalidArgument("arrays cannot hold arrays"));
            AnyValue::Array parsed;
            parsed.reserve(value.arrayValue()->size());
            for (const auto& element : *value.arrayValue()) {
                // Elements have no field path, so they are parsed under the path of the array. The
                // child always holds a value here, because only placeholders yield none and those
                // are refused inside arrays.
                auto child = TRY(parse(element, path, depth + 1, true, true));
                parsed.push_back(std::move(*child));
            }
            // The array is recorded as one leaf, so a merge replaces the stored array as a whole
            // and does not combine elements.
            if (mode_ == Mode::merge && !inArray) mask.push_back(path);
            return AnyValue(std::move(parsed));
        }
        case AnyValue::Kind::String:
            if (!DesktopCore::isValidUTF8(*value.stringValue()))
                return std::unexpected(invalidArgument("text values must be UTF-8"));
            break;
        case AnyValue::Kind::Reference:
            TRY(validateDocumentPath(value.referenceValue()->path));
            break;
        default: break;
        }
        if (mode_ == Mode::merge && !inArray) mask.push_back(path);
        return value;
    }

    Mode mode_;
};

} // namespace

// --- FieldValue ---

AnyValue FieldValue::serverTimestamp()
{
    // Placeholders travel as ordinary values: a map whose only member has the sentinel key. kindOf
    // recognises them by that shape alone, so the shapes built here and the tests there must
    // change together.
    return AnyValue(DocumentData{{std::string(sentinelKey), AnyValue("serverTimestamp")}});
}

AnyValue FieldValue::deleteField()
{
    return AnyValue(DocumentData{{std::string(sentinelKey), AnyValue("delete")}});
}

AnyValue FieldValue::increment(AnyValue by)
{
    return AnyValue(DocumentData{{std::string(sentinelKey), AnyValue(DocumentData{{"increment", std::move(by)}})}});
}

// Both map levels must have exactly one member and the operand must be an integer or a double;
// otherwise the value is no increment. The pointer leads into the given value and is valid only as
// long as that is.
const AnyValue* FieldValue::incrementOperand(const AnyValue& value)
{
    const auto* members = value.mapValue();
    if (!members || members->size() != 1 || members->begin()->first != sentinelKey) return nullptr;
    const auto* inner = members->begin()->second.mapValue();
    if (!inner || inner->size() != 1 || inner->begin()->first != "increment") return nullptr;
    const auto& operand = inner->begin()->second;
    return operand.kind() == AnyValue::Kind::Integer || operand.kind() == AnyValue::Kind::Double ? &operand : nullptr;
}

// The increment is tried first because its inner value is a map, which the text test after it
// would turn away. An unknown text under the sentinel key gives none, so the value then passes for
// an ordinary map.
std::optional<FieldValue::Kind> FieldValue::kindOf(const AnyValue& value)
{
    const auto* members = value.mapValue();
    if (!members || members->size() != 1) return std::nullopt;
    const auto& [key, kind] = *members->begin();
    if (key == sentinelKey && incrementOperand(value)) return Kind::increment;
    if (key != sentinelKey || !kind.stringValue()) return std::nullopt;
    if (*kind.stringValue() == "serverTimestamp") return Kind::serverTimestamp;
    if (*kind.stringValue() == "delete") return Kind::deleteField;
    return std::nullopt;
}

// --- DocumentSnapshot ---

std::string_view DocumentSnapshot::id() const { return lastSegment(path); }

const DocumentData& DocumentSnapshot::data() const
{
    // The static map gives the returned reference something lasting to refer to when there is no
    // document. A missing document and one without fields therefore look the same here.
    static const DocumentData empty;
    return fields ? *fields : empty;
}

const AnyValue* DocumentSnapshot::get(const FieldPath& field) const
{
    return fields ? valueAt(*fields, field) : nullptr;
}

// A malformed path gives null, just like an absent field. A field whose own name contains a dot
// can only be reached through the FieldPath overload.
const AnyValue* DocumentSnapshot::get(std::string_view dottedField) const
{
    const auto field = FieldPath::parse(dottedField);
    return field ? get(*field) : nullptr;
}

// --- Writes ---

std::expected<Write, BackendError> makeSetWrite(std::string path, const DocumentData& data, bool merge)
{
    TRY(validateDocumentPath(path));
    WriteParser parser(merge ? WriteParser::Mode::merge : WriteParser::Mode::set);
    Write write;
    write.path = std::move(path);
    write.fields = TRY(parser.document(data));
    // Without merge the mask stays unset, which applyWrite takes as replacing the whole document.
    // An empty mask means something else: merging {} leaves a stored document as it was, while
    // setting {} empties it.
    if (merge) {
        std::sort(parser.mask.begin(), parser.mask.end());
        parser.mask.erase(std::unique(parser.mask.begin(), parser.mask.end()), parser.mask.end());
        write.mask = std::move(parser.mask);
    }
    write.serverTimestamps = std::move(parser.serverTimestamps);
    write.increments = std::move(parser.increments);
    return write;
}

std::expected<Write, BackendError> makeUpdateWrite(std::string path,
                                                   const std::vector<std::pair<FieldPath, AnyValue>>& fields)
{
    TRY(validateDocumentPath(path));
    WriteParser parser(WriteParser::Mode::update);
    Write write;
    write.path = std::move(path);
    // This condition makes applyWrite answer notFound for a missing document, so an update never
    // creates one.
    write.exists = true;
    std::vector<FieldPath> mask;
    for (const auto& [field, value] : fields) {
        if (field.isEmpty() || field.isDocumentID()) return std::unexpected(invalidArgument("invalid field path in update"));
        for (const auto& segment : field.segments())
            if (segment.empty()) return std::unexpected(invalidArgument("empty segment in field path"));
        // A deletion goes into the mask with no value in write.fields, so applyWrite removes the
        // field.
        if (FieldValue::kindOf(value) == FieldValue::Kind::deleteField) {
            mask.push_back(field);
            continue;
        }
        auto parsed = TRY(parser.updateValue(value, field));
        // A timestamp or increment is already in the parser's own list and must stay out of the
        // mask. applyWrite would otherwise first remove the stored field, and the increment would
        // start from nothing.
        if (!parsed) continue;
        setValueAt(write.fields, field, std::move(*parsed));
        mask.push_back(field);
    }
    // The conflict check needs every path the write changes, including the placeholder paths that
    // are not in the mask. It works on a copy, so the mask itself gains no paths.
    auto touched = mask;
    touched.insert(touched.end(), parser.serverTimestamps.begin(), parser.serverTimestamps.end());
    for (const auto& [field, by] : parser.increments) touched.push_back(field);
    std::sort(touched.begin(), touched.end());
    // Comparing neighbours is enough: in sorted order, whatever stands between a path and a field
    // inside it lies inside that path too. With a, a.b and a.c the pair a, a.b is caught. Equal
    // paths are prefixes of each other, so duplicates are caught as well.
    for (std::size_t index = 1; index < touched.size(); ++index)
        if (touched[index - 1].isPrefixOf(touched[index]))
            return std::unexpected(invalidArgument("field " + touched[index - 1].canonicalString() +
                                                   " is given twice, or with a field inside it"));
    std::sort(mask.begin(), mask.end());
    write.mask = std::move(mask);
    write.serverTimestamps = std::move(parser.serverTimestamps);
    write.increments = std::move(parser.increments);
    return write;
}

std::expected<Write, BackendError> makeUpdateWrite(std::string path, const DocumentData& dottedFields)
{
    std::vector<std::pair<FieldPath, AnyValue>> fields;
    fields.reserve(dottedFields.size());
    // Here a dot in a key does mean a level: "a.b" changes only member b of a. The first key that
    // does not parse ends the whole update.
    for (const auto& [dotted, value] : dottedFields) fields.emplace_back(TRY(FieldPath::parse(dotted)), value);
    return makeUpdateWrite(std::move(path), fields);
}

// The path is not checked here; DocumentReference::remove and PendingWrites::remove turn away a
// reference with an error before they call this. No existence condition is set.
Write makeDeleteWrite(std::string path)
{
    Write write;
    write.operation = Write::Operation::remove;
    write.path = std::move(path);
    return write;
}

std::expected<std::optional<DocumentData>, BackendError> applyWrite(const std::optional<DocumentData>& current,
                                                                    const Write& write,
                                                                    DesktopCore::Timestamp commitTime)
{
    // Both conditions are tested before the operation is looked at, so they hold for removals and
    // verifications too. With verify, which returns the document unchanged, they are all that can
    // fail.
    if (write.exists && *write.exists && !current)
        return std::unexpected(BackendError(Service::firestore, StatusCode::notFound, "no document to update: " + write.path));
    if (write.exists && !*write.exists && current)
        return std::unexpected(
            BackendError(Service::firestore, StatusCode::alreadyExists, "document already exists: " + write.path));
    if (write.operation == Write::Operation::remove) return std::optional<DocumentData>();
    if (write.operation == Write::Operation::verify) return current;

    DocumentData result;
    if (write.mask) {
        // A masked write starts from the stored document, or from an empty one if there is none,
        // so a merge can create a document.
        if (current) result = *current;
        for (const auto& field : *write.mask) {
            if (const auto* value = valueAt(write.fields, field))
                setValueAt(result, field, *value);
            else
                removeValueAt(result, field);
        }
    } else {
        result = write.fields;
    }
    // Placeholders come after the plain fields, so the maps they stand in are already there and
    // are not overwritten later. All timestamps of one write get the same commitTime.
    for (const auto& field : write.serverTimestamps) setValueAt(result, field, AnyValue(commitTime));
    for (const auto& [field, by] : write.increments) {
        // The starting number is read from result, not from current. With a stored count of 5,
        // increment(1) gives 6 in an update or a merge, but 1 in a plain set, which has already
        // dropped the old fields.
        const auto* stored = valueAt(result, field);
        const auto storedKind = stored ? stored->kind() : AnyValue::Kind::Null;
        if (storedKind == AnyValue::Kind::Integer && by.kind() == AnyValue::Kind::Integer) {
            // Overflow saturates, as the service does.
            std::int64_t sum = 0;
            // Integers overflow only when both have the same sign, so the sign of the operand
            // tells which limit was passed: the largest value plus 1 stays the largest value.
            if (__builtin_add_overflow(*stored->intValue(), *by.intValue(), &sum))
                sum = *by.intValue() > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
            setValueAt(result, field, AnyValue(sum));
        } else if (storedKind == AnyValue::Kind::Integer || storedKind == AnyValue::Kind::Double) {
            // At least one side is a double here, and the result becomes a double: 2 plus 0.5
            // stores 2.5.
            setValueAt(result, field, AnyValue(*stored->numberValue() + *by.numberValue()));
        } else {
            // A missing field, or one that holds no number, is replaced by the operand itself:
            // text incremented by 1 becomes 1.
            setValueAt(result, field, by);
        }
    }
    return std::optional<DocumentData>(std::move(result));
}

// --- DocumentReference ---

DocumentReference::DocumentReference(std::shared_ptr<Firestore> firestore, std::string path)
    : firestore_(std::move(firestore)), path_(std::move(path))
{
    // The constructor has no way to return a failure, so it keeps the error, and get, set, update,
    // remove and the listener report it before they touch the database.
    if (auto valid = validateDocumentPath(path_); !valid) error_ = valid.error();
}

std::string_view DocumentReference::id() const { return lastSegment(path_); }

CollectionReference DocumentReference::collection(std::string_view relativePath) const
{
    // The relative path may have several segments; the constructor of CollectionReference checks
    // the joined path.
    return CollectionReference(firestore_, path_ + "/" + std::string(relativePath));
}

// This works without a Firestore object as well, in which case the default database name stands in
// the value.
DesktopCore::DocumentReference DocumentReference::value() const
{
    return {firestore_ ? firestore_->databaseName() : std::string(defaultDatabaseName), path_};
}

std::expected<DocumentSnapshot, BackendError> DocumentReference::get(Source source) const
{
    if (error_) return std::unexpected(*error_);
    if (!firestore_) return std::unexpected(invalidArgument("empty document reference"));
    // The last argument is the transaction to read in. A direct read has none, whereas
    // Transaction::get passes its identifier there.
    return firestore_->getDocument(path_, source, std::nullopt);
}

std::expected<void, BackendError> DocumentReference::set(const DocumentData& data, bool merge) const
{
    if (error_) return std::unexpected(*error_);
    if (!firestore_) return std::unexpected(invalidArgument("empty document reference"));
    auto write = TRY(makeSetWrite(path_, data, merge));
    TRY(firestore_->commit({std::move(write)}, std::nullopt));
    return {};
}

std::expected<void, BackendError> DocumentReference::update(const DocumentData& fields) const
{
    if (error_) return std::unexpected(*error_);
    if (!firestore_) return std::unexpected(invalidArgument("empty document reference"));
    auto write = TRY(makeUpdateWrite(path_, fields));
    TRY(firestore_->commit({std::move(write)}, std::nullopt));
    return {};
}

std::expected<void, BackendError> DocumentReference::update(const std::vector<std::pair<FieldPath, AnyValue>>& fields) const
{
    if (error_) return std::unexpected(*error_);
    if (!firestore_) return std::unexpected(invalidArgument("empty document reference"));
    auto write = TRY(makeUpdateWrite(path_, fields));
    TRY(firestore_->commit({std::move(write)}, std::nullopt));
    return {};
}

std::expected<void, BackendError> DocumentReference::remove() const
{
    if (error_) return std::unexpected(*error_);
    if (!firestore_) return std::unexpected(invalidArgument("empty document reference"));
    TRY(firestore_->commit({makeDeleteWrite(path_)}, std::nullopt));
    return {};
}

// A reference that cannot be used is reported through onError before this function returns, and
// the caller gets a default registration with no listener started. onError may be empty, in which
// case the failure goes unreported.
ListenerRegistration DocumentReference::addSnapshotListener(std::function<void(const DocumentSnapshot&)> onNext,
                                                            std::function<void(const BackendError&)> onError) const
{
    if (error_ || !firestore_) {
        if (onError) onError(error_ ? *error_ : invalidArgument("empty document reference"));
        return {};
    }
    return firestore_->listenDocument(path_, std::move(onNext), std::move(onError));
}

// --- Query ---

Query::Query(std::shared_ptr<Firestore> firestore, QuerySpec spec) : firestore_(std::move(firestore)), spec_(std::move(spec)) {}

// Only the first error is kept, so a chain of calls reports the mistake that came first, at get,
// aggregate or addSnapshotListener.
Query Query::withError(BackendError error) const
{
    Query query = *this;
    if (!query.error_) query.error_ = std::move(error);
    return query;
}

Query Query::where(std::string_view dottedField, FilterOperator op, AnyValue value) const
{
    auto field = FieldPath::parse(dottedField);
    if (!field) return withError(field.error());
    return where(*field, op, std::move(value));
}

Query Query::where(const FieldPath& field, FilterOperator op, AnyValue value) const
{
    if (error_) return *this;
    if (field.isEmpty()) return withError(invalidArgument("empty field path"));
    if (field.isDocumentID()) {
        // Identifiers become references into the queried collection.
        const auto database = firestore_ ? firestore_->databaseName() : std::string(defaultDatabaseName);
        // In a query on collection "c", the text "x" becomes a reference to "c/x". A value that is
        // not text is left alone, so a caller may pass a reference directly.
        auto toReference = [&](AnyValue& element) -> std::expected<void, BackendError> {
            const auto* id = element.stringValue();
            if (!id) return {};
            if (id->empty() || id->find('/') != std::string::npos)
                return std::unexpected(invalidArgument("a document identifier in a query is one path segment"));
            element = AnyValue(DesktopCore::DocumentReference{database, spec_.collectionPath + "/" + *id});
            return {};
        };
        // A filter may compare with a list of identifiers, and then each element is converted. One
        // bad element makes the whole query an error.
        if (auto* elements = value.arrayValue()) {
            for (auto& element : *elements)
                if (auto converted = toReference(element); !converted) return withError(converted.error());
        } else if (auto converted = toReference(value); !converted) {
            return withError(converted.error());
        }
    }
    // Every builder method changes a copy, so a base query can be kept and extended in several
    // ways.
    Query query = *this;
    query.spec_.filters.push_back({field, op, std::move(value)});
    return query;
}

Query Query::orderBy(std::string_view dottedField, bool descending) const
{
    auto field = FieldPath::parse(dottedField);
    if (!field) return withError(field.error());
    return orderBy(*field, descending);
}

Query Query::orderBy(const FieldPath& field, bool descending) const
{
    if (error_) return *this;
    if (field.isEmpty()) return withError(invalidArgument("empty field path"));
    Query query = *this;
    query.spec_.orderBy.push_back({field, descending});
    return query;
}

// limit and limitToLast share one count and one flag, so whichever is called last replaces the
// other.
Query Query::limit(std::int64_t count) const
{
    Query query = *this;
    query.spec_.limit = count;
    query.spec_.limitToLast = false;
    return query;
}

Query Query::limitToLast(std::int64_t count) const
{
    Query query = *this;
    query.spec_.limit = count;
    query.spec_.limitToLast = true;
    return query;
}

// The cursor takes one value per ordering, in the order they have at the moment of this call.
// Orderings have to be added before it: an orderBy that follows would leave the cursor values out
// of step.
Query Query::startAfter(const DocumentSnapshot& snapshot) const
{
    if (error_) return *this;
    if (!snapshot.exists()) return withError(invalidArgument("startAfter needs an existing document"));
    const auto database = firestore_ ? firestore_->databaseName() : std::string(defaultDatabaseName);
    const auto orderings = normalizedOrderings(spec_);
    std::vector<AnyValue> values;
    for (const auto& ordering : orderings) {
        // A snapshot without one of the ordered fields has no place in the order, so it cannot
        // serve as a starting point.
        auto value = orderingValue(snapshot, ordering.field, database);
        if (!value)
            return withError(invalidArgument("the snapshot has no value for ordered field " +
                                             ordering.field.canonicalString()));
        values.push_back(std::move(*value));
    }
    Query query = *this;
    query.spec_.start = Cursor{std::move(values), false};
    return query;
}

std::expected<QuerySnapshot, BackendError> Query::get(Source source) const
{
    if (error_) return std::unexpected(*error_);
    if (!firestore_) return std::unexpected(invalidArgument("empty query"));
    TRY(validateQuery(spec_, firestore_->databaseName()));
    return firestore_->runQuery(spec_, source);
}

std::expected<std::int64_t, BackendError> Query::count() const
{
    // The alias given here is the key under which the answer is looked up below, so the two must
    // stay the same. Errors held by the query come back through aggregate.
    const auto result = TRY(aggregate({{Aggregation::Kind::count, std::nullopt, "count"}}));
    const auto found = result.find("count");
    if (found == result.end() || !found->second.intValue())
        return std::unexpected(BackendError(Service::firestore, StatusCode::internal, "count missing from the answer"));
    return *found->second.intValue();
}

std::expected<DocumentData, BackendError> Query::aggregate(const std::vector<Aggregation>& aggregations) const
{
    if (error_) return std::unexpected(*error_);
    if (!firestore_) return std::unexpected(invalidArgument("empty query"));
    if (aggregations.empty()) return std::unexpected(invalidArgument("no aggregation asked"));
    for (const auto& aggregation : aggregations) {
        // Counting concerns whole documents, so count is the one kind that may leave out the
        // field.
        if (aggregation.kind != Aggregation::Kind::count && !aggregation.field)
            return std::unexpected(invalidArgument("sum and average need a field"));
        if (aggregation.alias.empty()) return std::unexpected(invalidArgument("an aggregation needs an alias"));
    }
    TRY(validateQuery(spec_, firestore_->databaseName()));
    return firestore_->runAggregation(spec_, aggregations);
}

ListenerRegistration Query::addSnapshotListener(std::function<void(const QuerySnapshot&)> onNext,
                                                std::function<void(const BackendError&)> onError) const
{
    if (error_ || !firestore_) {
        if (onError) onError(error_ ? *error_ : invalidArgument("empty query"));
        return {};
    }
    return firestore_->listenQuery(spec_, std::move(onNext), std::move(onError));
}

// --- CollectionReference ---

CollectionReference::CollectionReference(std::shared_ptr<Firestore> firestore, std::string path)
    : Query(std::move(firestore), QuerySpec())
{
    // The base class is built with an empty spec, and the path is filled in and checked
    // afterwards. The error goes into the error_ inherited from Query, so the query methods refuse
    // a bad collection too.
    spec_.collectionPath = std::move(path);
    if (auto valid = validateCollectionPath(spec_.collectionPath); !valid) error_ = valid.error();
}

DocumentReference CollectionReference::document(std::string_view relativePath) const
{
    return DocumentReference(firestore_, spec_.collectionPath + "/" + std::string(relativePath));
}

DocumentReference CollectionReference::document() const { return document(autoID()); }

std::expected<DocumentReference, BackendError> CollectionReference::add(const DocumentData& data) const
{
    if (error_) return std::unexpected(*error_);
    auto reference = document();
    // The reference is handed out only once the write has succeeded; on failure the caller gets
    // the error and not the new identifier.
    TRY(reference.set(data));
    return reference;
}

// --- Pending writes ---

namespace {

std::optional<BackendError> checkSameDatabase(const std::shared_ptr<Firestore>& firestore, const DocumentReference& document)
{
    if (document.error()) return *document.error();
    // This compares the Firestore objects and not the database names, so references made through
    // two separate objects do not mix, even when both name the same database.
    if (document.firestore() != firestore)
        return invalidArgument("a document of another database cannot join this write: " + document.path());
    return std::nullopt;
}

} // namespace

// The first failure sticks: later calls return at once without running make, and add no more
// writes. The calls themselves report nothing, so WriteBatch::commit and Firestore::runTransaction
// must look at error() before they send the writes.
void PendingWrites::add(const DocumentReference& document,
                        const std::function<std::expected<Write, BackendError>()>& make)
{
    if (error_) return;
    if ((error_ = checkSameDatabase(firestore_, document))) return;
    auto write = make();
    if (!write)
        error_ = write.error();
    else
        writes_.push_back(std::move(*write));
}

void PendingWrites::set(const DocumentReference& document, const DocumentData& data, bool merge)
{
    add(document, [&] { return makeSetWrite(document.path(), data, merge); });
}

void PendingWrites::update(const DocumentReference& document, const DocumentData& fields)
{
    add(document, [&] { return makeUpdateWrite(document.path(), fields); });
}

void PendingWrites::update(const DocumentReference& document, const std::vector<std::pair<FieldPath, AnyValue>>& fields)
{
    add(document, [&] { return makeUpdateWrite(document.path(), fields); });
}

void PendingWrites::remove(const DocumentReference& document)
{
    add(document, [&]() -> std::expected<Write, BackendError> { return makeDeleteWrite(document.path()); });
}

// --- Write batch ---

WriteBatch& WriteBatch::set(const DocumentReference& document, const DocumentData& data, bool merge)
{
    pending_.set(document, data, merge);
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& document, const DocumentData& fields)
{
    pending_.update(document, fields);
    return *this;
}

std::expected<void, BackendError> WriteBatch::commit()
{
    if (committed_)
        return std::unexpected(BackendError(Service::firestore, StatusCode::failedPrecondition, "batch already committed"));
    // This is set before the checks below, so a batch that fails for any reason cannot be
    // committed again; the caller has to build a new one.
    committed_ = true;
    if (pending_.error()) return std::unexpected(*pending_.error());
    if (pending_.writes().size() > maxBatchWrites)
        return std::unexpected(invalidArgument("a batch holds at most 500 writes"));
    // A batch without writes succeeds without a call to the database.
    if (pending_.writes().empty()) return {};
    TRY(pending_.firestore()->commit(pending_.writes(), std::nullopt));
    return {};
}

// --- Transaction ---

Transaction::Transaction(std::shared_ptr<Firestore> firestore, std::string transactionID)
    : pending_(std::move(firestore)), transactionID_(std::move(transactionID))
{
}

std::expected<void, BackendError> Transaction::checkDatabase(const DocumentReference& document)
{
    if (auto error = checkSameDatabase(pending_.firestore(), document)) return std::unexpected(*error);
    return {};
}

std::expected<DocumentSnapshot, BackendError> Transaction::get(const DocumentReference& document)
{
    TRY(checkDatabase(document));
    // Writes are only queued until the commit, so a later read would not show them; refusing it
    // keeps the body from working with outdated data.
    if (!pending_.writes().empty())
        return std::unexpected(invalidArgument("a transaction reads every document before it writes"));
    // The read always goes to the server and carries the transaction's identifier, unlike
    // DocumentReference::get, where the caller picks the source.
    return pending_.firestore()->getDocument(document.path(), Source::server, transactionID_);
}

Transaction& Transaction::set(const DocumentReference& document, const DocumentData& data, bool merge)
{
    // A failure here is kept in pending_ and does not show in the returned reference, which is
    // there for chaining. runTransaction finds it after the body has ended.
    pending_.set(document, data, merge);
    return *this;
}

Transaction& Transaction::update(const DocumentReference& document, const DocumentData& fields)
{
    pending_.update(document, fields);
    return *this;
}

Transaction& Transaction::update(const DocumentReference& document, const std::vector<std::pair<FieldPath, AnyValue>>& fields)
{
    pending_.update(document, fields);
    return *this;
}

Transaction& Transaction::remove(const DocumentReference& document)
{
    pending_.remove(document);
    return *this;
}

// --- Firestore ---

DocumentReference Firestore::document(std::string_view path)
{
    // shared_from_this needs a Firestore that a shared_ptr already owns and throws
    // std::bad_weak_ptr otherwise. The reference then shares ownership, so the object lives as
    // long as its references do.
    return DocumentReference(shared_from_this(), std::string(path));
}

CollectionReference Firestore::collection(std::string_view path)
{
    return CollectionReference(shared_from_this(), std::string(path));
}

WriteBatch Firestore::batch() { return WriteBatch(shared_from_this()); }

// Every attempt begins a new transaction and runs the body again from the start, so a body must
// tolerate running up to maxAttempts times, and anything it does outside the transaction may be
// repeated. A failure to begin ends the call without another attempt.
std::expected<void, BackendError> Firestore::runTransaction(const TransactionBody& body, int maxAttempts)
{
    if (maxAttempts < 1) return std::unexpected(invalidArgument("a transaction needs at least one attempt"));
    std::optional<BackendError> lastConflict;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        const auto id = TRY(beginTransaction());
        Transaction transaction(shared_from_this(), id);
        // An error from the body is final: the transaction is rolled back and the caller gets that
        // same error, even if its code is aborted.
        if (auto result = body(transaction); !result) {
            rollback(id);
            return std::unexpected(std::move(result).error());
        }
        // A body can report success although one of its writes was refused, because set, update
        // and remove return only the transaction. This check keeps the remaining writes from being
        // committed without the refused one.
        if (transaction.error()) {
            rollback(id);
            return std::unexpected(*transaction.error());
        }
        auto committed = commit(transaction.writes(), id);
        if (committed) return {};
        // Only aborted counts as a conflict worth another attempt; any other commit error goes
        // straight to the caller.
        if (committed.error().code != StatusCode::aborted) return std::unexpected(std::move(committed).error());
        lastConflict = std::move(committed).error();
    }
    // This is reached only when every attempt ended in a conflict. The code stays aborted, so the
    // caller can tell this from other failures, and the message of the last conflict is added in
    // brackets if it has one.
    BackendError error(Service::firestore, StatusCode::aborted,
                       "transaction gave up after " + std::to_string(maxAttempts) + " conflicting attempts");
    if (lastConflict && !lastConflict->message.empty()) error.message += " (" + lastConflict->message + ")";
    return std::unexpected(std::move(error));
}

} // namespace CloudBackend
