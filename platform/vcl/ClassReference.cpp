/*
 * Builds the class listing as one string in a single pass over the registered class metadata. For
 * each class it writes a header line, then its own properties, the extra stored values it adds to
 * its parent's, and its events. Small helpers turn a property's kind into a type name, an event's
 * handler type into a readable signature and a source path into the form shown. Nothing is kept
 * between calls.
 */
#include "platform/vcl/ClassReference.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

// Enum() is consulted only for the enumeration and set kinds; the other names are fixed words.
std::string TypeName(const TPropInfo& prop) {
    switch (prop.Kind()) {
        case pkInteger:
            return "Integer";
        case pkBoolean:
            return "Boolean";
        case pkString:
            return "String";
        case pkFloat:
            return "Double";
        case pkEnum:
            return prop.Enum().TypeName();
        case pkSet:
            return "set of " + prop.Enum().TypeName();
        case pkColor:
            return "TColor";
        case pkStrings:
            return "TStrings";
        case pkCollection:
            return "collection";
        case pkObject:
            return "object";
        case pkReference:
            return "reference";
        case pkEvent:
            return "event";
        case pkVariant:
            return "Variant";
    }
    // Reached only when Kind() gives a value that no case above names.
    return "?";
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would match at every step and the loop would
// not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// "void(TObject*, const std::string&)" from the handler's std::function type.
std::string Signature(std::type_index type) {
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    // A name that does not demangle is shown in its raw form.
    if (status != 0 || !demangled) return type.name();
    std::string text = demangled.get();
    const std::string wrapper = "std::function<";
    // "std::function<void (TObject*)>" becomes "void (TObject*)".
    if (text.starts_with(wrapper) && text.ends_with(">"))
        text = text.substr(wrapper.size(), text.size() - wrapper.size() - 1);
    // This goes first: the next replacement looks for the short string name that this one
    // produces.
    ReplaceAll(text, "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
               "std::string");
    ReplaceAll(text, "std::string const&", "const std::string&");
    ReplaceAll(text, " (", "(");
    return text;
}

// A compiler launcher may hand the compiler relative paths ("../framework/..." from the build
// folder), which the build's prefix map does not reach; the reference names files from the root.
std::string ShownPath(std::string path) {
    while (path.starts_with("../")) path.erase(0, 3);
    while (path.starts_with("./")) path.erase(0, 2);
    return path;
}

}  // namespace

std::string DescribeRegisteredClasses() {
    std::vector<const TClassInfo*> classes = RegisteredClasses();
    std::sort(classes.begin(), classes.end(), [](auto* a, auto* b) { return a->Name() < b->Name(); });
    std::string out;
    for (const TClassInfo* info : classes) {
        out += "class " + info->Name();
        if (const TClassInfo* parent = info->Parent()) out += ": " + parent->Name();
        if (!info->SourceFile().empty()) out += " (" + ShownPath(info->SourceFile()) + ")";
        out += "\n";
        // Events are set aside here so that they print after the stored values.
        std::vector<const TPropInfo*> events;
        for (const TPropInfo* prop : info->OwnProperties()) {
            if (prop->Kind() == pkEvent) {
                events.push_back(prop);
                continue;
            }
            out += "  property " + prop->Name() + ": " + TypeName(*prop);
            // A reference's default is always "none"; saying so adds nothing.
            if (auto value = prop->Default(); value && prop->Kind() != pkReference)
                out += " = " + WriteDescriptionValue(*value);
            out += "\n";
        }
        // A class's extras start with those of its parent: with one inherited and three in all,
        // indexes 1 and 2 are printed.
        const size_t inherited = info->Parent() ? info->Parent()->ExtraProperties().size() : 0;
        const auto extras = info->ExtraProperties();
        for (size_t i = inherited; i < extras.size(); ++i) out += "  stored " + extras[i]->Name + "\n";
        for (const TPropInfo* event : events)
            out += "  event " + event->Name() + ": " + Signature(*event->HandlerType()) + "\n";
    }
    return out;
}
