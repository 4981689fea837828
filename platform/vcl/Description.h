// Module descriptions: the text form of a module and its components, read when a module is created
// and written back from a live module.
//
//   object OrdersPage: TOrdersPage
//     object Title: TVIRN_Label
//       Caption = 'Orders of '#39'today'#39
//       Font.Style = [fsBold]
//       Items = (
//         'first'
//         'second')
//       DataSource = OrdersSource
//       OnClick = TitleClick
//     end
//   end
//
//   auto* page = CreateModule<TOrdersPage>(nullptr, kOrdersPageDescription);
//
// The outermost block is the module itself; every inner block creates a component of the named
// class, owned by the module. Properties are applied in the order written, through their setters,
// while every component is csLoading; references and handler names are resolved once the whole text
// has been read; then csLoading is cleared and every component's Loaded runs (the module's last).
// Any failure of the text is an EDescriptionError whose message begins with "Line N: " (nesting of
// objects, lists and collections deeper than 64 levels included), or "FILE:N: " for a description
// kept in a file (ModuleDescription.h); a failure of a component's Loaded step passes on as it was
// raised.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/Component.h"
#include "platform/vcl/Properties.h"

struct TDescValue;

class EDescriptionError : public Exception {
  public:
    EDescriptionError(int line, const std::string& message);
    // The same fault placed in a description file: the message reads "FILE:LINE: reason".
    EDescriptionError(const std::string& file, int line, const std::string& reason);
    int Line() const { return line_; }
    const std::string& File() const { return file_; }
    // The fault without its place.
    const std::string& Reason() const { return reason_; }

  private:
    int line_;            // 1-based line of the description where the fault was found
    std::string file_;    // the description's file, when it was read from one
    std::string reason_;  // the message without "Line N: " or the file
};

// Reads a description into an existing module: names it, creates its components and applies all
// values. The module's class must be registered under the class name the text gives. On failure
// the components created so far stay owned by the module (deleting the module frees them).
void ReadComponent(TComponent* module, const std::string& text);

// Writes a module and the components it owns (nested where GetParentComponent says so), leaving out
// every property at its declared default. ReadComponent of the result restores the same values.
std::string WriteComponent(const TComponent& module);

// Values one at a time, for keeping a live component's state apart from its description (a session
// snapshot holds only what differs from a freshly read module):
//
//   for (const TDescAssignment& a : WriteValues(*label)) text += a.Path + " = " + FormatDescValue(a.Value);
//   ApplyDescValue(*module, *label, "Font.Size", ParseDescValue("14"));
//
// WriteValues gives every stored value of an object (a component or an item of a collection), those
// at their defaults too, in the writer's order and form: nested objects as Name.Property lines,
// collections whole (also when empty), events by handler name (none for an event bound in code or
// to nothing), extra stored values when they store one. Without withDefaults, only what the writer
// writes.
std::vector<TDescAssignment> WriteValues(const TObject& object, bool withDefaults = true);
// What of object differs from reference, a WriteValues(other) of an object of the same class, as
// (path, value) in the writer's order: every value of WriteValues(object) that reference does not
// hold the same at that path, a collection of as many items as the reference's compared item by
// item ("Columns.5.Title.Caption"). Values that are equal are compared where they are, without a
// text or a copy of them. filter, when set, sees each of the object's own values that may be a list
// (string lists, variants, extra stored values; not those of its nested objects or collection items)
// by name before it is compared, and may change it.
//
//   for (const auto& [path, value] : ChangedValues(*label, freshValues)) text += path + " = " +
//   FormatDescValue(value);
using TDescValueFilter = std::function<void(const std::string& name, TDescValue& value)>;
std::vector<std::pair<std::string, TDescValue>> ChangedValues(const TObject& object,
                                                              const std::vector<TDescAssignment>& reference,
                                                              const TDescValueFilter& filter = {});
// A value as the writer writes it, always on one line; and such a text read back (raises
// EDescriptionError when it is not exactly one value).
std::string FormatDescValue(const TDescValue& value);
TDescValue ParseDescValue(const std::string& text);
// Applies "path = value" to object, a live component of module or a part of one, as the reader
// would, through the property's setter; a reference or a handler name is resolved among module's
// components or handlers at once. Nothing's Loaded runs. Raises EPropertyError (or what the setter
// raises) when the path or the value does not fit; the object may then hold part of a collection.
void ApplyDescValue(TComponent& module, TObject& object, const std::string& path, const TDescValue& value);
// One value as a description line writes it: 'text', 12, [fsBold], ('a', 'b').
std::string WriteDescriptionValue(const TDescValue& value);

// ReadComponent for descriptions compiled into the program: each distinct text is parsed once, and
// its first read that succeeds keeps what it resolved (classes, properties, converted values), so
// creating a module per session costs neither parsing nor look-ups by name. The effects and faults
// are those of ReadComponent.
void ReadModuleDescription(TComponent* module, const std::string& text);

// Reads a description as ReadModuleDescription does, into a module of the class the text names, but
// runs no component's Loaded step, and frees that module again: every fault of the text itself
// (syntax, class, property, value, reference, handler) raises, while nothing the components do once
// loaded (open a database, start a timer) happens. A text that passes is pre-read for later reads.
void CheckModuleDescription(const std::string& text);

// Creates a module of class M with the given owner (nullptr for a page module) from its
// description; on failure nothing is left behind and the error propagates.
template <class M>
M* CreateModule(TComponent* owner, const std::string& description) {
    auto module = std::make_unique<M>(owner);
    ReadModuleDescription(module.get(), description);
    return module.release();
}
