// What a handled body asks of the components of its page while it applies a post and runs the posted
// events.
//
// The body knows controls only through these small interfaces: a control class implements the ones
// that fit it and plugs into the post protocol without any change to the body. For example a radio
// button:
//
//   class TVIRN_RadioButton : public TVIRN_BaseEventSectionObject, public IVIRN_RadioButton {
//   public:
//       const std::string& GroupName() const override { return groupName_; }
//       void SetChecked(bool checked) override;  // checking unchecks the rest of the group
//       ...
//   };
//
// The body tests a component with dynamic_cast and calls what the interface offers; a component
// that implements none of them only receives its posted value (SetPostedValue).
#pragma once

#include <string>

#include "platform/rtl/SysUtils.h"

class TVIRN_Body;

// A posted event entry whose trigger names no component of the page.
class EVIRN_EventError : public Exception {
  public:
    using Exception::Exception;
};

// Raises EVIRN_EventError "Event <code> - Component '<name>' not existing".
[[noreturn]] inline void RaiseMissingEventTarget(int code, const std::string& name) {
    throw EVIRN_EventError("Event " + std::to_string(code) + " - Component '" + name + "' not existing");
}

// The server events of an event section object, numbered as their event entries are.
enum TVIRN_UserEvent {
    ueChange = 1,
    ueClick = 2,
    ueGotFocus = 3,
    ueLostFocus = 4,
};

// A control with server events (OnUserChange, OnUserClick, OnUserGotFocus, OnUserLostFocus).
class IVIRN_EventControl {
  public:
    virtual ~IVIRN_EventControl() = default;
    // True when one of the four server events is assigned: the page then needs HandleEvent.
    virtual bool HasServerEvents() const = 0;
    // Calls the event of that kind with the control as Sender, when it is assigned.
    virtual void DoUserEvent(TVIRN_UserEvent event) = 0;
};

// A positioned control that can be disabled; a disabled control keeps its state over a post.
class IVIRN_SectionControl {
  public:
    virtual ~IVIRN_SectionControl() = default;
    virtual bool Disabled() const = 0;
};

// Buttons and labels: a posted field named after the control counts as its click (ueClick).
class IVIRN_FieldClickControl {
  public:
    virtual ~IVIRN_FieldClickControl() = default;
};

// A radio button. The body unchecks every radio button before a post is applied and checks the one
// whose name is posted as the value of its group.
class IVIRN_RadioButton {
  public:
    virtual ~IVIRN_RadioButton() = default;
    virtual const std::string& GroupName() const = 0;
    virtual void SetChecked(bool checked) = 0;
};

// A check box: a browser posts only checked boxes, so the body unchecks every visible, enabled box
// before the post is applied.
class IVIRN_CheckBox {
  public:
    virtual ~IVIRN_CheckBox() = default;
    virtual void SetChecked(bool checked) = 0;
};

// A control with a selection (combo box): the body lets it save and clear its selection before the
// post is applied, so the posted value alone decides what is selected.
class IVIRN_SelectionControl {
  public:
    virtual ~IVIRN_SelectionControl() = default;
    virtual void SaveSelection() = 0;
};

// A string table: its posted fields carry no value; its row buttons and cell links are clicks.
class IVIRN_TableControl {
  public:
    virtual ~IVIRN_TableControl() = default;
    // OnUserClick (table, row), when assigned.
    virtual void DoUserClickRow(int row) = 0;
    // OnUserClickCell (table, row, column), when assigned.
    virtual void DoUserClickCell(int row, int column) = 0;
};

// An image input: posted name.x and name.y are a click at those coordinates.
class IVIRN_ImageControl {
  public:
    virtual ~IVIRN_ImageControl() = default;
    virtual void ImageClick(int x, int y) = 0;
};

// An autoload component: the window it opens asks for event 99, which shows its target page. The
// frameset takes precedence over the form; a component may return its own body classes here.
class IVIRN_Autoload {
  public:
    virtual ~IVIRN_Autoload() = default;
    virtual TVIRN_Body* Frameset() const = 0;
    virtual TVIRN_Body* Form() const = 0;
};

// Script components whose browser-side scripts post events of their own (DispatchClientEvent).

// Event 11: the countdown or interval of a timer ran out.
class IVIRN_TimerControl {
  public:
    virtual ~IVIRN_TimerControl() = default;
    // OnTimer with the timer as Sender, when assigned.
    virtual void DoTimer() = 0;
};

// Events 12 and 13: a title link or a cell link of a data grid. Column indexes come from the post;
// an index that names no column raises, and the request's exception handling answers it.
class IVIRN_GridControl {
  public:
    virtual ~IVIRN_GridControl() = default;
    // When true, a title click sorts the data set by that column.
    virtual bool TitleSort() const = 0;
    virtual void SortByColumnIndex(int column) = 0;
    // OnTitleClick with the column, when assigned.
    virtual void DoTitleClick(int column) = 0;
    // The column's OnCellClick with the column and the row key, when assigned.
    virtual void DoCellClick(int column, const std::string& key) = 0;
};

// Event 14: an item of a menu control was clicked; the item is a component of the menu's owner.
class IVIRN_MenuControl {
  public:
    virtual ~IVIRN_MenuControl() = default;
};
