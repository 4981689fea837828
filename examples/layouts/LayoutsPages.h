// The page module of the layouts example: pages that lay themselves out without templates.
//
//   MainForm     a generated form: a name to greet or a table of names with a button each, a
//                callback button added by a script component with macros, a style definition
//                linking the help page, and buttons that open the frames page and an autoload
//                window
//   Frames       a frameset of two bodies: MenuForm on the left submits into the right frame,
//                where ContentForm shows the choice and counts its own posts
//   HelpForm     the page the autoload window HelpWindow shows
//
// One module is made per visitor; every handler below runs for that visitor's session alone.
#pragma once

#include <string>

#include "platform/vcl/Component.h"

class TVIRN_Session;
class TVIRN_CustomRequest;

class TLayoutsPages : public TComponent {
  public:
    explicit TLayoutsPages(TComponent* AOwner) : TComponent(AOwner) {}

    // The session on this module.
    TVIRN_Session* Session() const;

    // Handlers bound by the description.
    void MainFormSubmit(TObject* Sender, TVIRN_CustomRequest* Request);
    void MainFormUserCallback(TObject* Sender, const std::string& Data);
    void GreetButtonUserClick(TObject* Sender);
    void NamesRowClick(TObject* Sender, int RowIndex);
    void FramesButtonUserClick(TObject* Sender);
    void WindowButtonUserClick(TObject* Sender);
    void ColourButtonUserClick(TObject* Sender);
    void CountButtonUserClick(TObject* Sender);

  private:
    // Shows the greeting of name in Answer ("Nobody to greet." for an empty name).
    void Greet(const std::string& name);
    // A component of the module by name, of the class the caller expects.
    template <class T>
    T& Part(const char* name) const;

    int posts_ = 0;  // posts of ContentForm counted by its button
};
