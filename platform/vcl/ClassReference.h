// The class reference: every registered class with its published properties, extra stored values
// and events, as text. Extension modules hand it to the host through their GetExtensionClasses
// export (virn-host --classes MODULE.so); docs/reference.md is made from it.
//
//   class TVIRN_Button: TVIRN_Control (framework/controls/VIRN_Button.cpp)
//     property Caption: String = ''
//     property ButtonType: TVIRN_ButtonType = btSubmit
//     property Font: object
//     stored ParentAndOrder
//     event OnUserClick: void(TObject*)
//
// Classes come in name order; each lists only what it declares itself, after the class it inherits
// from. A property without "= value" has no declared default and is always written by the
// description writer; a property of a nested object ("object") is written as Name.Property lines.
#pragma once

#include <string>

std::string DescribeRegisteredClasses();
