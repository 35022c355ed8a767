// The factory's trampolines and class data. A static object: the host may
// ask for it more than once and release it in any order.
#include "vst3_factory.h"

#include <atomic>
#include <cstring>

#include "com_facet.h"
#include "vst3_component.h"
#include "vst3_controller.h"
#include "vst3_ids.h"
#include "vst3_results.h"
#include "vst3_text.h"

namespace kavro::vst3 {

namespace {

// Must equal the length of kClasses, because getClassInfo bounds its index by this value.
constexpr std::int32_t kClassCount = 2;
constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
constexpr std::int32_t kUnicodeFactory = 0x10;  // class names in UTF-16 (the third info form)

// One object serves every factory revision: each table extends the one before it, so a single
// pointer answers all four interface ids.
struct FactoryTable {
    v3_funknown unknown;
    v3_plugin_factory v1;
    v3_plugin_factory_2 v2;
    v3_plugin_factory_3 v3;
};

// Reaching zero frees nothing, since the factory is static; the count only tracks what the host
// has taken.
std::atomic<std::uint32_t> factoryRefs{0};

struct ClassData {
    const v3_tuid* id;
    const char* category;
    const char* subCategories;
};
// Indexed by the host's class index: 0 is the processor and 1 the controller, which has no
// subcategories.
constexpr ClassData kClasses[kClassCount] = {
    {&kComponentClassId, kComponentCategory, kSubCategories},
    {&kControllerClassId, kControllerCategory, ""},
};

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj) noexcept {
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    // Any of the four ids returns the same object and adds a reference, just as addRef would.
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_factory_iid) ||
        sameId(iid, v3_plugin_factory_2_iid) || sameId(iid, v3_plugin_factory_3_iid)) {
        factoryRefs.fetch_add(1, std::memory_order_relaxed);
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
uint32_t V3_API addRef(void* /*self*/) noexcept {
    return factoryRefs.fetch_add(1, std::memory_order_relaxed) + 1;
}
uint32_t V3_API release(void* /*self*/) noexcept {
    // The returned count is the value after the decrement.
    return factoryRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

v3_result V3_API getFactoryInfo(void* /*self*/, v3_factory_info* info) noexcept {
    if (info == nullptr) {
        return kInvalidArgument;
    }
    // Zeroing first leaves every field not set here empty.
    std::memset(info, 0, sizeof(*info));
    copyText(kVendor, info->vendor, sizeof(info->vendor));
    info->flags = kUnicodeFactory;
    return kResultOk;
}
int32_t V3_API countClasses(void* /*self*/) noexcept {
    return kClassCount;
}
v3_result V3_API getClassInfo(void* /*self*/, int32_t index, v3_class_info* info) noexcept {
    if (info == nullptr || index < 0 || index >= kClassCount) {
        return kInvalidArgument;
    }
    std::memset(info, 0, sizeof(*info));
    // The class id is binary rather than text, so it is copied byte for byte.
    std::memcpy(info->class_id, *kClasses[index].id, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copyText(kClasses[index].category, info->category, sizeof(info->category));
    copyText(kName, info->name, sizeof(info->name));
    return kResultOk;
}
v3_result V3_API getClassInfo2(void* self, int32_t index, v3_class_info_2* info) noexcept {
    v3_class_info first{};
    // The first info form is reused for the checks and the common fields, so a bad index or a null
    // info fails the same way in every form. Once that check passes, kClasses[index] below is in
    // range.
    if (info == nullptr || getClassInfo(self, index, &first) != kResultOk) {
        return kInvalidArgument;
    }
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->class_id, first.class_id, sizeof(v3_tuid));
    info->cardinality = first.cardinality;
    std::memcpy(info->category, first.category, sizeof(info->category));
    std::memcpy(info->name, first.name, sizeof(info->name));
    copyText(kClasses[index].subCategories, info->sub_categories, sizeof(info->sub_categories));
    copyText(kVendor, info->vendor, sizeof(info->vendor));
    copyText(kVersion, info->version, sizeof(info->version));
    copyText(kInterfaceVersion, info->sdk_version, sizeof(info->sdk_version));
    return kResultOk;
}
v3_result V3_API getClassInfoUtf16(void* self, int32_t index, v3_class_info_3* info) noexcept {
    // Built from the second form. Category and subcategories stay narrow, as the third form keeps
    // them, while name, vendor and the versions are widened to UTF-16.
    v3_class_info_2 narrow{};
    if (info == nullptr || getClassInfo2(self, index, &narrow) != kResultOk) {
        return kInvalidArgument;
    }
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->class_id, narrow.class_id, sizeof(v3_tuid));
    info->cardinality = narrow.cardinality;
    std::memcpy(info->category, narrow.category, sizeof(info->category));
    toUtf16(narrow.name, info->name);
    std::memcpy(info->sub_categories, narrow.sub_categories, sizeof(info->sub_categories));
    toUtf16(narrow.vendor, info->vendor);
    toUtf16(narrow.version, info->version);
    toUtf16(narrow.sdk_version, info->sdk_version);
    return kResultOk;
}

// The object of the class, asked for as `iid`; it starts with the creation
// reference, which the query's own reference replaces.
template <class Object>
v3_result handOut(Object* object, const v3_tuid iid, void** instance) noexcept {
    // Example: create gives the object one reference, a successful query makes it two, and release
    // leaves the host's one. If the query fails, release drops the count to zero and deletes the
    // object, so nothing leaks.
    if (object == nullptr) {
        return kOutOfMemory;
    }
    *instance = object->query(iid);
    object->release();
    return *instance != nullptr ? kResultOk : kNoInterface;
}
v3_result V3_API createInstance(void* /*self*/, const v3_tuid classId, const v3_tuid iid,
                                void** instance) noexcept {
    // *instance is nulled after these checks, so every later failure leaves the host holding null.
    if (instance == nullptr || classId == nullptr || iid == nullptr) {
        return kInvalidArgument;
    }
    *instance = nullptr;
    if (sameId(classId, kComponentClassId)) {
        return handOut(Vst3Component::create(), iid, instance);
    }
    if (sameId(classId, kControllerClassId)) {
        return handOut(Vst3Controller::create(), iid, instance);
    }
    // An unknown class id answers kNoInterface, the same as an unknown interface id.
    return kNoInterface;
}
// The host context gives us nothing we use.
v3_result V3_API setHostContext(void* /*self*/, v3_funknown** /*host*/) noexcept {
    return kResultOk;
}

// Entries are positional and must follow each interface's method order.
constexpr FactoryTable kFactoryTable = {
    {queryInterface, addRef, release},
    {getFactoryInfo, countClasses, getClassInfo, createInstance},
    {getClassInfo2},
    {getClassInfoUtf16, setHostContext},
};

// The host holds a pointer to this pointer.
const void* factoryObject = &kFactoryTable;

}  // namespace

// Each call adds one reference. The result points at factoryObject, whose value is the table, so
// the host dereferences twice to reach the methods.
v3_plugin_factory** pluginFactory() noexcept {
    factoryRefs.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<v3_plugin_factory**>(const_cast<void**>(&factoryObject));
}

}  // namespace kavro::vst3
