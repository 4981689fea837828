// Page components and the page tree.
//
// Every part of a page (bodies, controls, tables, frames, script holders) is a TVIRN_Object: a
// component owned by the page module (which frees it and finds it by name) that also sits in a second
// tree, the page tree. A body is the root of a page tree; containers (TVIRN_Parent) keep an ordered
// list of children; every other component is a leaf that names its parent. The page tree decides what
// a page contains and in which order it renders.
//
// The module description stores each component's place as the extra property ParentAndOrder, a list
// of the parent's name and the position among its children:
//
//   object VIRN_Label1: TVIRN_Label
//     ParentAndOrder = ('VIRN_HTML1', 3)
//   end
//
// When the whole module has been read, every component takes the recorded position in its parent, so
// the order in which components are loaded does not matter. Positions that no component claims stay
// empty entries in Children; every walk skips them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/VIRN_Context.h"
#include "framework/core/VIRN_Dispatch.h"
#include "platform/vcl/Component.h"

class TVIRN_Parent;
class TVIRN_Handled_Body;
class TDataSource;
class TField;
class TFieldDataLink;

// The base of every page component: its place in the page tree, its visibility, the way to its
// session, and the render and post operations every component implements.
class TVIRN_Object : public TComponent {
  public:
    using TChangeHook = std::function<void(TVIRN_Object* Sender)>;  // installed by a designer only

    explicit TVIRN_Object(TComponent* AOwner);
    ~TVIRN_Object() override;

    // The stored visibility, unless DependingOn is set: then the visibility of that component
    // (followed along the chain; a chain that comes back on itself ends at the repeated component's
    // own flag). Setting the value it already has raises no change notification.
    bool Visible() const;
    void SetVisible(bool visible);
    // The stored flag alone, as the module description keeps it.
    bool VisibleFlag() const { return visibleFlag_; }
    // The component whose visibility this one follows; cleared when that component is freed.
    TVIRN_Object* DependingOn() const { return dependingOn_; }
    void SetDependingOn(TVIRN_Object* component);
    // Renames the component, then raises the change notification.
    void SetName(const std::string& name) override;
    // A hook called with the component by the change notification; only a page designer installs one.
    void SetChangeHook(TChangeHook hook) { changeHook_.Set(std::move(hook)); }
    // The extra path a button adds to its address; kept on every component.
    const std::string& PathInfo() const { return pathInfo_.Get(); }
    void SetPathInfo(const std::string& path) { pathInfo_.Set(path); }

    // The container that lists this component among its children, or none.
    TVIRN_Parent* Parent() const { return parent_; }
    // Moves the component into parent's children (at the recorded Order when there is one, else at
    // the end), or out of the page tree with none.
    void SetParent(TVIRN_Parent* parent);
    // The parent name read from the module description; used when loading ends.
    void SetParentName(const std::string& name) { parentName_ = name; }
    // The index in the parent's children, -1 without a parent (while loading: the recorded position).
    int Order() const;
    // While loading: records index. Otherwise moves the component within its parent's children; a
    // negative index means the front, an index past the end means the end.
    void SetOrder(int index);

    // The session of the page: walking up from this component through the parents, the first body or
    // script component gives its session; none when the chain ends first.
    IVIRN_SessionContext* SessionContext() const;
    // The same session as the full class, for the code that knows it (pages and above).
    TVIRN_Session* Session() const;
    // Gives a body or script component its session; other components find it through their parents
    // and ignore the call.
    virtual void SetSession(IVIRN_SessionContext* session);
    // The session's SessionID, -1 without a session.
    int SessionID() const;
    // The file-name part of the current request's script name; "Unknown" without session or request.
    std::string ModuleName() const;
    // The extension module's file name recorded by the session manager; "unknown" without a session.
    std::string ModuleFileName() const;
    // Whether the request being served came while the module was under the local debugging host,
    // which shows pictures from their files; false without a session or request.
    bool UnderLocalDebugHost() const;
    // The nearest handled body among the ancestors, as the root of its page tree; or none.
    TVIRN_Parent* HandledBody() const;
    // The address that posts an event without a form: module name, session identifier and body name,
    // key=target's name, and "&_VIRN_DATA=" + data when data is not empty. Empty without a session.
    std::string EventURL(const TVIRN_Object* body, const std::string& key, const TVIRN_Object* target,
                         const std::string& data) const;

    // The component's HTML.
    virtual void RenderHTML(std::string& out) = 0;
    // The component's WML; empty by default.
    virtual void RenderWML(std::string& out);
    // The component's WML postfield lines; empty by default.
    virtual void RenderWMLPostFields(std::string& out);
    // Takes the decoded value posted under the component's name.
    virtual void SetPostedValue(const std::string& value) = 0;

    // Type queries asked on every rendering and post, where a cast would cost more: the handled
    // body, an event control and a container answer themselves, a button whose Default is set
    // answers true.
    virtual TVIRN_Handled_Body* AsHandledBody() { return nullptr; }
    // The component as a template page (a template body), or none.
    virtual const IVIRN_TemplatePage* AsTemplatePage() const { return nullptr; }
    // The component as a control with client events posted to the server, or none.
    virtual IVIRN_EventControl* AsEventControl() { return nullptr; }
    // The component as a container, or none.
    virtual TVIRN_Parent* AsParent() { return nullptr; }
    virtual bool IsDefaultButton() const { return false; }
    // The post interfaces of VIRN_Dispatch.h the component implements, as TPostRole bits: a post
    // asks them of every component of its page, and a cross-cast that fails costs more than the
    // rest of that work. Found by casts when first asked and kept, as the class does not change.
    enum TPostRole : unsigned { prRadioButton = 1, prCheckBox = 2, prSelection = 4, prTable = 8 };
    unsigned PostRoles() const;

    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

  protected:
    // Calls the change hook when one is installed.
    void Changed();
    // Whether a text that shows the component's name (a caption, a title) follows a rename: not
    // while a description is read, which sets the text itself, and only while the text is empty or
    // still the current name. Asked before the new name is set.
    bool FollowsName(const std::string& text) const {
        return !ComponentState().Contains(csLoading) && (text.empty() || text == Name());
    }
    // Points slot at component, moving along the free-notification that clears it when the
    // component is freed (the Notification override must still clear it).
    template <class C>
    void SetReference(C*& slot, C* component) {
        if (slot == component) return;
        if (slot) RemoveFreeNotification(slot);
        slot = component;
        if (component) component->FreeNotification(this);
    }
    // Session holders (bodies, script components) answer true with their session.
    virtual bool HeldSession(IVIRN_SessionContext*& session) const;

  private:
    friend class TVIRN_Parent;

    TVIRN_Parent* parent_ = nullptr;
    std::string parentName_;  // from the description, used once when loading ends
    TOnDemand<TChangeHook> changeHook_;
    TOnDemand<std::string> pathInfo_;
    int order_ = -1;           // the position the description asked for
    bool visibleFlag_ = true;  // the stored visibility
    bool inLoaded_ = false;
    static constexpr unsigned char kPostRolesKnown = 0x80;  // set in postRoles_ once they are found
    mutable unsigned char postRoles_ = 0;
    TVIRN_Object* dependingOn_ = nullptr;
};

// A page component that can be bound to a field of a data set through an owned field data link.
// Descendants publish DataSource, DataField and DataReadOnly as they need them.
class TVIRN_DBObject : public TVIRN_Object {
  public:
    explicit TVIRN_DBObject(TComponent* AOwner);
    ~TVIRN_DBObject() override;

    // The link's data source; cleared when the data source is freed.
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    // The name of the bound field.
    std::string DataField() const;
    void SetDataField(const std::string& name);
    // While true (the default), controls do not write posted values into the field.
    bool DataReadOnly() const;
    void SetDataReadOnly(bool readOnly);
    // The bound field, or none.
    TField* Field() const;
    // The link, made when it is first asked for or a binding is set: most page components are
    // never bound, and an unmade link reads as an empty, read-only one.
    TFieldDataLink& DataLink() const;

    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    mutable std::unique_ptr<TFieldDataLink> dataLink_;  // none until made
};

// A page component that holds an ordered list of children. The children it lists are freed with it.
class TVIRN_Parent : public TVIRN_DBObject {
  public:
    using TChildVisitor = std::function<void(TVIRN_Object* Child, bool& Stop)>;

    explicit TVIRN_Parent(TComponent* AOwner);
    ~TVIRN_Parent() override;

    // The children in page order; an entry may be empty when the description left a gap.
    const std::vector<TVIRN_Object*>& Children() const { return children_; }
    int ChildCount() const { return static_cast<int>(children_.size()); }
    // The i-th entry (possibly empty); i not below ChildCount is an assertion failure.
    TVIRN_Object* Child(int i) const;

    // Visits every child, then recursively the children of each child container, in Children order;
    // returns true when the visitor stopped the walk. Empty entries are skipped.
    bool ForEachChild(const TChildVisitor& visitor) const;
    // The first descendant, in ForEachChild order, whose name equals name without regard to case.
    TVIRN_Object* FindByName(const std::string& name) const;
    // The first descendant, in ForEachChild order, that is a default button.
    TVIRN_Object* FindDefaultButton() const;

    TVIRN_Parent* AsParent() override { return this; }

    // Positions a module description may give a child: 0 to MaxPositions - 1 (or -1, none). The
    // children list grows to the highest one, so this bounds what a description can make it hold.
    static constexpr int MaxPositions = 65536;

  private:
    friend class TVIRN_Object;

    std::vector<TVIRN_Object*> children_;
};
