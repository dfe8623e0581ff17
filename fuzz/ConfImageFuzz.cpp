// The configuration image as every process maps it (references are byte offsets from byte 0) and
// the same bytes read as a table-of-contents file (references are item indices), walked the way
// the image's readers walk it: the root; the programming configuration with its applications
// (names, actions, variables, events, strings, own records), variables (enumerations), reserved
// strings and list definitions (default data); the culture root with its texts and its runtime
// record. Every record a view takes must lie wholly inside the image, and a list member must be
// the record its element word resolves to.
//
// Then the records met in the mapped form, and the records a scan finds by their tags, are copied
// with everything they refer to into a table of contents with a view registered for every class
// (lists copied whole, and in a second table as their 12 fixed bytes). The copies must end
// (reference cycles too), every reference field of a copy must be an item index or -1, and the
// file written to a stream and to a descriptor must be the table's items behind a consistent
// header, which binds and walks again.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/HostFiles.h"

#include "CoreSystem/SharedData/ApplicationAction.h"
#include "CoreSystem/SharedData/ApplicationEvent.h"
#include "CoreSystem/SharedData/ApplicationInformation.h"
#include "CoreSystem/SharedData/ApplicationReservedString.h"
#include "CoreSystem/SharedData/ApplicationVariable.h"
#include "CoreSystem/SharedData/ConfCultureRootClass.h"
#include "CoreSystem/SharedData/ConfCultureRuntimeData.h"
#include "CoreSystem/SharedData/ConfList.h"
#include "CoreSystem/SharedData/ConfTOC.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "CoreSystem/SharedData/EnumerationEntry.h"
#include "CoreSystem/SharedData/ListDefinition.h"
#include "CoreSystem/SharedData/ListObject.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"
#include "CoreSystem/SharedData/ReservedString.h"
#include "CoreSystem/SharedData/Variable.h"
#include "platform/DeviceRoot.h"
#include "platform/LittleEndian.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Platform::LittleEndian::Read32;

// List members one walk visits: the lists of a large image multiply (applications x actions).
constexpr uint32_t kVisitBudget = 20000;
// Records met in a walk that are copied afterwards, and records found by the tag scan.
constexpr size_t kCopiedRecords = 512;
constexpr uint32_t kScannedRecords = 256;
constexpr uint32_t kTableCapacity = 4096;
constexpr uint32_t kFileHeaderSize = 16;

std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A record met by a walk: the class (by its tag) and where it lies.
struct Met {
    uint32_t tag;
    void* record;
};

// Walks one form of the image. The mapped form resolves references with the views' own resolve()
// and listMember(); the table-of-contents form binds the root with bindFromTOC and finds every
// record through the root's item().
class Walk {
public:
    Walk(uint8_t* image, uint32_t size, bool tableForm) : image_(image), size_(size), tableForm_(tableForm) {}

    void Run()
    {
        conf::ConfigurationRoot root;
        const bool bound = tableForm_ ? root.bindFromTOC(image_, size_) : root.bind(image_, size_);
        if (bound != root.isBound()) {
            Fuzz::Finding("a root view bound by halves");
        }
        if (!bound) {
            return;
        }
        root_ = root;
        Check(root);
        Remember(conf::ConfigurationRoot::typeID, root.getRecord());
        conf::ProgrammingConfiguration programming;
        if (Locate(programming, root.programmingConfiguration())) {
            Programming(programming);
        }
        conf::ConfCultureRootClass culture;
        if (Locate(culture, root.cultureRoot())) {
            Culture(culture);
        }
    }

    const std::vector<Met>& met() const { return met_; }

private:
    // Every view a walk binds lies inside the image, and reads and writes nothing past its record.
    void Check(conf::Conf& view) const
    {
        if (!view.isBound()) {
            return;
        }
        const uintptr_t record = reinterpret_cast<uintptr_t>(view.getRecord());
        const uintptr_t start = reinterpret_cast<uintptr_t>(image_);
        if (record < start || record - start > size_ || (record - start) % 4 != 0 ||
            record - start + view.recordSize() > size_) {
            Fuzz::Finding("a view of " + std::to_string(view.recordSize()) + " bytes bound at " + Hex(record - start) +
                          " of an image of " + std::to_string(size_) + " bytes");
        }
        view.typeTag();
        view.recordId();
        for (uint32_t offset = 0; offset <= view.recordSize() + 4; offset += 4) {
            const uint32_t word = view.field(offset);
            if (offset + 4 > view.recordSize() && word != 0) {
                Fuzz::Finding("field " + std::to_string(offset) + " read past a record");
            }
            view.setField(offset, word);
        }
        view.setField(2, 0xFFFFFFFFu);
    }

    void Remember(uint32_t tag, void* record)
    {
        if (!tableForm_ && met_.size() < kCopiedRecords) {
            met_.push_back({tag, record});
        }
    }

    // Points the view at the record the reference designates.
    template <class View>
    bool Locate(View& view, uint32_t reference)
    {
        view.setBase(image_, size_);
        void* record = tableForm_ ? root_.item(reference) : view.resolve(reference);
        view.setRecord(record);
        if (!tableForm_ && view.isBound() != (record != nullptr)) {
            Fuzz::Finding("a resolved record at " + Hex(reference) + " was not taken");
        }
        if (record != nullptr && tableForm_) {
            const uintptr_t offset = reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(image_);
            if (reinterpret_cast<uintptr_t>(record) < reinterpret_cast<uintptr_t>(image_) || offset + 4 > size_) {
                Fuzz::Finding("item " + std::to_string(reference) + " lies outside the file");
            }
        }
        Check(view);
        if (view.isBound()) {
            Remember(View::typeID, view.getRecord());
        }
        return view.isBound();
    }

    // The list's element words: in the mapped form checked against the view's own listCount and
    // listMember, which must agree with the words.
    template <class View>
    std::vector<uint32_t> Members(View& view, uint32_t list)
    {
        conf::ConfList words;
        words.setBase(image_, size_);
        words.setRecord(tableForm_ ? root_.item(list) : words.resolve(list));
        Check(words);
        const uint32_t count = words.wordCount();
        if (words.data() != nullptr && static_cast<const uint8_t*>(words.data()) + words.length() > image_ + size_) {
            Fuzz::Finding("a list of " + std::to_string(words.length()) + " bytes reaches past the image");
        }
        if (!tableForm_) {
            view.setBase(image_, size_);
            const uint32_t viewCount = view.listCount(list);
            // A list with no element fits the 8-byte header without the 12 bytes ConfList takes.
            if (viewCount != count && !(viewCount == 0 && !words.isBound())) {
                Fuzz::Finding("a list at " + Hex(list) + " counts " + std::to_string(viewCount) + " or " +
                              std::to_string(count) + " elements");
            }
            if (viewCount == 0 && view.listMember(list, 0) != nullptr) {
                Fuzz::Finding("member 0 of an empty list");
            }
        }
        std::vector<uint32_t> members;
        for (uint32_t i = 0; i < count && budget_ > 0; ++i, --budget_) {
            const uint32_t word = words.word(i);
            if (!tableForm_ && view.listMember(list, i) != view.resolve(word)) {
                Fuzz::Finding("member " + std::to_string(i) + " of the list at " + Hex(list) +
                              " is not the record its word resolves to");
            }
            members.push_back(word);
        }
        if (!tableForm_ && view.listMember(list, count) != nullptr) {
            Fuzz::Finding("a member past the end of a list");
        }
        return members;
    }

    template <class View, class Visit>
    void EachMember(uint32_t list, Visit visit)
    {
        View view;
        for (uint32_t member : Members(view, list)) {
            if (Locate(view, member)) {
                visit(view);
            }
        }
    }

    // A text, an enumeration, default data: the whole list through a ListObject view, whose data
    // must agree with the owner view's listData.
    std::string ListBytes(const conf::Conf& owner, uint32_t reference)
    {
        conf::ListObject list;
        list.setBase(image_, size_);
        list.setRecord(tableForm_ ? root_.item(reference) : list.resolve(reference));
        Check(list);
        const uint8_t* data = static_cast<const uint8_t*>(list.data());
        if (!tableForm_ && list.isBound() && data != owner.listData(reference)) {
            Fuzz::Finding("the list at " + Hex(reference) + " has two different data");
        }
        if (data == nullptr) {
            return std::string();
        }
        if (data + list.length() > image_ + size_ || list.wholeSize() < 8 + uint64_t{list.length()}) {
            Fuzz::Finding("list data of " + std::to_string(list.length()) + " bytes reach past the image");
        }
        return std::string(reinterpret_cast<const char*>(data), list.length());
    }

    void Text(const conf::Conf& owner, uint32_t reference)
    {
        const std::string bytes = ListBytes(owner, reference);
        text_ += std::string(bytes.c_str(), strnlen(bytes.c_str(), bytes.size()));
    }

    void Programming(conf::ProgrammingConfiguration& programming)
    {
        EachMember<conf::ApplicationInformation>(programming.applications(),
                                                 [this](conf::ApplicationInformation& a) { Application(a); });
        EachMember<conf::Variable>(programming.variables(), [this](conf::Variable& variable) {
            const std::string bytes = ListBytes(variable, variable.enumeration());
            for (size_t at = 0; at + sizeof(conf::EnumerationEntry) <= bytes.size();
                 at += sizeof(conf::EnumerationEntry)) {
                conf::EnumerationEntry entry;
                std::memcpy(&entry, bytes.data() + at, sizeof entry);
                sum_ += entry.value + entry.stringKey;
            }
            sum_ += variable.reference();
        });
        EachMember<conf::ReservedString>(programming.reservedStrings(), [this](conf::ReservedString& string) {
            sum_ += string.reservedStringId() + string.eventKey() + string.stringKey() + string.firstReference() +
                    string.secondReference();
        });
        EachMember<conf::ListDefinition>(programming.listDefinitions(), [this](conf::ListDefinition& definition) {
            sum_ += definition.listId() + definition.maxRows() + definition.rowSize() + definition.persistent();
            ListBytes(definition, definition.defaultData());
        });
    }

    void Application(conf::ApplicationInformation& application)
    {
        Text(application, application.name());
        EachMember<conf::ApplicationAction>(application.actions(), [this](conf::ApplicationAction& action) {
            sum_ += action.messageId() + action.firstReference() + action.secondReference() + action.localNumber();
        });
        EachMember<conf::ApplicationVariable>(application.variables(), [this](conf::ApplicationVariable& variable) {
            sum_ += variable.variableKey() + variable.reference() + variable.localNumber();
        });
        EachMember<conf::ApplicationEvent>(application.events(), [this](conf::ApplicationEvent& event) {
            sum_ += event.eventKey() + event.reference() + event.localNumber();
        });
        EachMember<conf::ApplicationReservedString>(
            application.reservedStrings(), [this](conf::ApplicationReservedString& string) {
                sum_ += string.stringKey() + string.reference() + string.localNumber();
            });
        // The application's own record is of its own class: only its tag and id are read here.
        const uint32_t own = application.configuration();
        if (own != 0 && own != conf::kNoReference) {
            const uint8_t* record = tableForm_ ? static_cast<const uint8_t*>(root_.item(own))
                                               : application.span(own, 8);
            if (record != nullptr) {
                sum_ += Read32(record);
            }
        }
    }

    void Culture(conf::ConfCultureRootClass& culture)
    {
        sum_ += culture.cultureCount();
        EachMember<conf::ConfList>(culture.strings(), [this](conf::ConfList& string) {
            const char* data = static_cast<const char*>(string.data());
            if (data != nullptr) {
                text_ += std::string(data, strnlen(data, string.length()));
            }
        });
        conf::ConfCultureRuntimeData runtime;
        if (!Locate(runtime, culture.runtimeData())) {
            return;
        }
        if (reinterpret_cast<uint8_t*>(runtime.mutex()) != static_cast<uint8_t*>(runtime.getRecord()) + 16) {
            Fuzz::Finding("the string lock is not the runtime record's own");
        }
        sum_ += runtime.currentCulture();
        conf::ConfList versions;
        for (uint32_t version : Members(versions, runtime.stringVersions())) {
            sum_ += version;
        }
    }

    uint8_t* image_;
    uint32_t size_;
    bool tableForm_;
    conf::ConfigurationRoot root_;
    uint32_t budget_ = kVisitBudget;
    std::vector<Met> met_;
    // What the walk read, kept so that nothing is read for nothing.
    std::string text_;
    uint64_t sum_ = 0;
};

// The byte offsets of the reference fields of each class that has any, and its record size.
struct ClassShape {
    uint32_t tag;
    uint32_t size;
    std::vector<uint32_t> references;
};

const std::vector<ClassShape>& Shapes()
{
    static const std::vector<ClassShape> shapes = {
        {conf::ConfigurationRoot::typeID, conf::ConfigurationRoot::kRecordSize, {}},
        {conf::ProgrammingConfiguration::typeID, conf::ProgrammingConfiguration::kRecordSize, {}},
        {conf::ConfCultureRootClass::typeID, conf::ConfCultureRootClass::kRecordSize, {}},
        {conf::ConfCultureRuntimeData::typeID, conf::ConfCultureRuntimeData::kRecordSize, {}},
        {conf::ListDefinition::typeID, conf::ListDefinition::kRecordSize, {}},
        {conf::ApplicationInformation::typeID, conf::ApplicationInformation::kRecordSize, {8}},
        {conf::ApplicationAction::typeID, conf::ApplicationAction::kRecordSize, {8, 12}},
        {conf::ApplicationEvent::typeID, conf::ApplicationEvent::kRecordSize, {12}},
        {conf::ApplicationVariable::typeID, conf::ApplicationVariable::kRecordSize, {12}},
        {conf::ApplicationReservedString::typeID, conf::ApplicationReservedString::kRecordSize, {12}},
        {conf::Variable::typeID, conf::Variable::kRecordSize, {36}},
        {conf::ReservedString::typeID, conf::ReservedString::kRecordSize, {20, 24}},
    };
    return shapes;
}

// One view per class, registered in a table; the list tag goes to the whole-list view or to the
// view of a list's fixed part.
struct Registry {
    conf::ConfigurationRoot root;
    conf::ProgrammingConfiguration programming;
    conf::ConfCultureRootClass culture;
    conf::ConfCultureRuntimeData runtime;
    conf::ListDefinition definition;
    conf::ApplicationInformation application;
    conf::ApplicationAction action;
    conf::ApplicationEvent event;
    conf::ApplicationVariable variable;
    conf::ApplicationReservedString string;
    conf::Variable storeVariable;
    conf::ReservedString reserved;
    conf::ListObject list;
    conf::ConfList fixedList;
    std::vector<conf::ConfTOC::RegistryEntry> entries;

    explicit Registry(bool wholeLists)
        : entries{{conf::ConfigurationRoot::typeID, &root},
                  {conf::ProgrammingConfiguration::typeID, &programming},
                  {conf::ConfCultureRootClass::typeID, &culture},
                  {conf::ConfCultureRuntimeData::typeID, &runtime},
                  {conf::ListDefinition::typeID, &definition},
                  {conf::ApplicationInformation::typeID, &application},
                  {conf::ApplicationAction::typeID, &action},
                  {conf::ApplicationEvent::typeID, &event},
                  {conf::ApplicationVariable::typeID, &variable},
                  {conf::ApplicationReservedString::typeID, &string},
                  {conf::Variable::typeID, &storeVariable},
                  {conf::ReservedString::typeID, &reserved},
                  {conf::ListObject::typeID, wholeLists ? static_cast<conf::Conf*>(&list) : &fixedList},
                  {0, nullptr}}
    {
    }

    conf::Conf* View(uint32_t tag)
    {
        for (const conf::ConfTOC::RegistryEntry& entry : entries) {
            if (entry.view != nullptr && entry.typeID == tag) {
                return entry.view;
            }
        }
        return nullptr;
    }
};

// A view of its own for a class, so that a copy starts from a view the table does not hold.
std::unique_ptr<conf::Conf> MakeView(uint32_t tag)
{
    switch (tag) {
    case conf::ConfigurationRoot::typeID:
        return std::make_unique<conf::ConfigurationRoot>();
    case conf::ProgrammingConfiguration::typeID:
        return std::make_unique<conf::ProgrammingConfiguration>();
    case conf::ConfCultureRootClass::typeID:
        return std::make_unique<conf::ConfCultureRootClass>();
    case conf::ConfCultureRuntimeData::typeID:
        return std::make_unique<conf::ConfCultureRuntimeData>();
    case conf::ListDefinition::typeID:
        return std::make_unique<conf::ListDefinition>();
    case conf::ApplicationInformation::typeID:
        return std::make_unique<conf::ApplicationInformation>();
    case conf::ApplicationAction::typeID:
        return std::make_unique<conf::ApplicationAction>();
    case conf::ApplicationEvent::typeID:
        return std::make_unique<conf::ApplicationEvent>();
    case conf::ApplicationVariable::typeID:
        return std::make_unique<conf::ApplicationVariable>();
    case conf::ApplicationReservedString::typeID:
        return std::make_unique<conf::ApplicationReservedString>();
    case conf::Variable::typeID:
        return std::make_unique<conf::Variable>();
    case conf::ReservedString::typeID:
        return std::make_unique<conf::ReservedString>();
    case conf::ListObject::typeID:
        return std::make_unique<conf::ListObject>();
    default:
        return nullptr;
    }
}

// A full table prints a line for every record it has no room for: standard error goes to
// /dev/null while records are copied (FUZZ_VERBOSE keeps it). The sanitizers report to the real
// standard error meanwhile, and the target's own findings wait until it is back.
class QuietStandardError {
public:
    QuietStandardError()
    {
        if (std::getenv("FUZZ_VERBOSE") != nullptr) {
            return;
        }
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) {
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<uintptr_t>(saved_)));
            ::dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            ::close(null);
        }
    }
    ~QuietStandardError()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<uintptr_t>(STDERR_FILENO)));
            ::close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// The first index outside the table, described; empty when there was none.
void CheckIndex(const conf::ConfTOC& toc, int32_t index, const char* what, std::string& problem)
{
    if (problem.empty() && (index < -1 || (index >= 0 && static_cast<uint32_t>(index) >= toc.count()))) {
        problem = std::string(what) + " gave item " + std::to_string(index) + " of " + std::to_string(toc.count());
    }
}

// Every item's reference fields are item indices or -1.
void CheckItems(const conf::ConfTOC& toc)
{
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < toc.count(); ++i) {
        const uint8_t* item = toc.itemData(i);
        const uint32_t size = toc.itemSize(i);
        bytes += size;
        if (item == nullptr || size < 8) {
            Fuzz::Finding("item " + std::to_string(i) + " of " + std::to_string(size) + " bytes");
        }
        for (const ClassShape& shape : Shapes()) {
            if (Read32(item) != shape.tag || size != shape.size) {
                continue;
            }
            for (uint32_t offset : shape.references) {
                const uint32_t reference = Read32(item + offset);
                if (reference != conf::kNoReference && reference >= toc.count()) {
                    Fuzz::Finding("field " + std::to_string(offset) + " of item " + std::to_string(i) +
                                  " refers to item " + std::to_string(reference) + " of " +
                                  std::to_string(toc.count()));
                }
            }
        }
    }
    if (toc.count() > toc.capacity() || toc.totalSize() != kFileHeaderSize + 4 * uint64_t{toc.count()} + bytes) {
        Fuzz::Finding("a table of " + std::to_string(toc.count()) + " items reports " +
                      std::to_string(toc.totalSize()) + " bytes");
    }
}

// The written file: the header, the offsets and the items as the table holds them; it binds as
// a table of contents and walks again.
void CheckFile(const conf::ConfTOC& toc, const std::string& file)
{
    const uint32_t count = toc.count();
    if (file.size() != (count == 0 ? 0 : toc.totalSize())) {
        Fuzz::Finding("a table of " + std::to_string(toc.totalSize()) + " bytes wrote " + std::to_string(file.size()));
    }
    if (count == 0) {
        return;
    }
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[file.size()]);
    std::memcpy(bytes.get(), file.data(), file.size());
    const uint32_t size = static_cast<uint32_t>(file.size());
    if (Read32(bytes.get()) != Read32(toc.itemData(0)) || Read32(bytes.get() + 4) != size ||
        Read32(bytes.get() + 8) != toc.headerWord3() || Read32(bytes.get() + 12) != count) {
        Fuzz::Finding("the file's header does not match its table");
    }
    conf::ListObject probe;
    probe.findTOCRoot(bytes.get(), size, 0);
    uint32_t offset = kFileHeaderSize + 4 * count;
    for (uint32_t i = 0; i < count; ++i) {
        if (Read32(bytes.get() + kFileHeaderSize + 4 * i) != offset || probe.item(i) != bytes.get() + offset ||
            std::memcmp(bytes.get() + offset, toc.itemData(i), toc.itemSize(i)) != 0) {
            Fuzz::Finding("item " + std::to_string(i) + " of the file is not the table's");
        }
        offset += toc.itemSize(i);
    }
    if (probe.item(count) != nullptr) {
        Fuzz::Finding("an item past the file's count");
    }
    Walk(bytes.get(), size, true).Run();
}

void Copy(uint8_t* image, uint32_t size, const std::vector<Met>& met, bool wholeLists)
{
    Registry registry(wholeLists);
    conf::ConfTOC toc(kTableCapacity, 0, registry.entries.data());
    std::string problem;
    {
        QuietStandardError quiet;
        for (size_t i = 0; i < met.size(); ++i) {
            // Every other record is copied by the view the table holds for its class, which the
            // copy re-points while it copies what the record refers to.
            std::unique_ptr<conf::Conf> own = MakeView(met[i].tag);
            conf::Conf* view = i % 2 == 0 ? own.get() : registry.View(met[i].tag);
            if (view == nullptr) {
                continue;
            }
            view->setBase(image, size);
            view->setRecord(met[i].record);
            // The views do not check tags; the checks of the copies need each record's class.
            if (!view->isBound() || view->typeTag() != met[i].tag) {
                continue;
            }
            CheckIndex(toc, view->addToTOC(toc), "a copy", problem);
            if (problem.empty() &&
                (view->getRecord() != met[i].record || view->base() != image || view->limit() != size)) {
                problem = "a view was not put back after its copy";
            }
        }
        uint32_t scanned = 0;
        for (uint32_t offset = kFileHeaderSize; offset + 4 <= size && scanned < kScannedRecords; offset += 4) {
            if (registry.View(Read32(image + offset)) != nullptr) {
                ++scanned;
                CheckIndex(toc, toc.addReferenced(image, size, image + offset), "addReferenced", problem);
            }
        }
        CheckIndex(toc, toc.addReferenced(image, size, image + size), "addReferenced at the end", problem);
        CheckIndex(toc, toc.addReferenced(nullptr, size, image), "addReferenced without an image", problem);
    }
    if (!problem.empty()) {
        Fuzz::Finding(problem);
    }
    CheckItems(toc);

    std::ostringstream stream;
    if (toc.write(stream) != 0 || !stream) {
        Fuzz::Finding("the table's stream write failed");
    }
    const std::string file = stream.str();
    CheckFile(toc, file);

    const std::string path = Platform::MapPath("/tmp/toc.bin");
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0) {
        Fuzz::Finding("cannot open " + path);
    }
    const int written = toc.write(descriptor);
    ::close(descriptor);
    if (written != static_cast<int>(file.size()) || TestSupport::ReadHostFile(path) != file) {
        Fuzz::Finding("the table wrote " + std::to_string(written) + " bytes to a descriptor, not its " +
                      std::to_string(file.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("conf_image");
    ::mkdir(Platform::MapPath("/tmp").c_str(), 0777);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    const uint32_t length = static_cast<uint32_t>(size);
    // An exact copy, so that every read past the image's end is one past the allocation.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) {
        std::memcpy(image.get(), data, size);
    }
    Walk mapped(image.get(), length, false);
    mapped.Run();
    Walk(image.get(), length, true).Run();
    Copy(image.get(), length, mapped.met(), true);
    Copy(image.get(), length, mapped.met(), false);
    return 0;
}
