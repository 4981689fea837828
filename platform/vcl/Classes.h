// String lists: ordered lines of bytes with name=value access, the platform's text and comma-text
// forms, and change notification.
//
//   TStringList fields;
//   fields.Add("name=Ann");
//   fields.Values("NAME");          // "Ann": names compare without regard to case
//   fields.SetValue("age", "7");    // appends "age=7"; a later SetValue replaces that line
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/SysUtils.h"

// An index outside a list.
class EStringListError : public Exception {
    using Exception::Exception;
};

class TStrings {
  public:
    virtual ~TStrings() = default;

    // Storage, supplied by the concrete list.
    virtual int Count() const = 0;
    virtual const std::string& Get(int index) const = 0;
    virtual void Put(int index, const std::string& s) = 0;
    virtual void Insert(int index, const std::string& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    const std::string& operator[](int index) const { return Get(index); }
    const std::string& Strings(int index) const { return Get(index); }
    int Add(const std::string& s);
    void AddStrings(const TStrings& other);
    virtual void Assign(const TStrings& other);
    int IndexOf(const std::string& s) const;  // exact, case-sensitive; -1 when absent
    // Swaps two lines; moves a line so that it ends up at newIndex. Both fire OnChange once.
    void Exchange(int index1, int index2);
    void Move(int currentIndex, int newIndex);
    bool Equals(const TStrings& other) const;

    // Each line followed by CR LF. Setting splits at CR LF, CR or LF; a final break adds no line.
    virtual std::string Text() const;
    virtual void SetText(const std::string& text);
    // The byte size of Text(), and Text() appended to out, without a string of their own.
    virtual std::size_t TextSize() const;
    virtual void AppendText(std::string& out) const;

    // Entries joined by ","; an entry holding a character of code 0 to 32, a double quote or a comma
    // is quoted with inner quotes doubled. Reading splits at commas and, outside quotes, at characters
    // of code 0 to 32.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);

    // Entries joined by Delimiter(); an entry holding the delimiter, a quote or a character of code
    // 0 to 32 is quoted as in CommaText. Reading splits at the delimiter and at codes 0 to 32 outside
    // quotes.
    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char d) { delimiter_ = d; }
    std::string DelimitedText() const;
    void SetDelimitedText(const std::string& text);

    // name=value access: the name is the text before the first "="; names compare without regard to
    // case and a look-up takes the first match.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(std::string_view name) const;
    std::string Values(const std::string& name) const;  // empty when absent
    // Replaces the first line of that name with name=value, or appends one.
    void SetValue(const std::string& name, const std::string& value);

    // Change notification: OnChange fires after every change, once per outermost update bracket.
    std::function<void(TStrings&)> OnChange;
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }
    // Grows with every change of the lines (inside an update bracket too), so a holder of something
    // derived from them can tell whether it is still current.
    unsigned long long ChangeCount() const { return changeCount_; }

  protected:
    void Changed();

  private:
    unsigned long long changeCount_ = 0;
    char delimiter_ = ',';
    int updateCount_ = 0;
    bool pendingChange_ = false;
};

// The text a string list gives back after SetText(text), made without the lines: every line break
// (CR LF, CR or LF) becomes CR LF, and a last line without one gets one. A text that is so already
// comes back as it is, without a copy when it was handed over (std::move).
std::string TextWithCRLF(std::string text);
// TextWithCRLF of the pieces written one after another, made without joining them first: a CR that
// ends one piece and an LF that starts the next are one break.
std::string JoinWithCRLF(const std::vector<std::string_view>& pieces);

// The name=value lines of a list indexed by name, for many look-ups in a list that does not change
// meanwhile (the index holds line numbers; it is made again after a change). Finds what
// IndexOfName finds: the first line of that name, names compared without regard to case.
//
//   TNameIndex index(variables);
//   int line = index.IndexOfName("TEMPLATE BODYNAME");
class TNameIndex {
  public:
    explicit TNameIndex(const TStrings& list);
    int IndexOfName(std::string_view name) const;

  private:
    const TStrings& list_;
    std::vector<std::pair<std::size_t, int>> entries_;  // (HashText(name), line), sorted
};

// Copies share their lines: Assign from another TStringList (and the copy constructor) takes the
// other's lines without copying them, and the first change of either list makes its own copy. The
// shared lines are never changed and their count of holders is atomic, so two lists that share
// lines may be used by two threads at once.
class TStringList : public TStrings {
  public:
    TStringList() = default;
    TStringList(const TStringList& other) : TStrings() { Assign(other); }
    TStringList& operator=(const TStringList& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    ~TStringList() override;

    int Count() const override { return static_cast<int>(Lines().size()); }
    const std::string& Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    // From another TStringList the lines are shared (those of a list whose lines are still to be
    // split from its text are split first); from any other list they are copied. OnChange fires
    // once when either list held lines.
    void Assign(const TStrings& other) override;

    // A text set with its every line ended by CR LF is kept and given back as it is (and so is one
    // set deferred, made so first), until the lines change.
    std::string Text() const override;
    void SetText(const std::string& text) override;
    std::size_t TextSize() const override;
    void AppendText(std::string& out) const override;
    // The lines of SetText(text), split from the text only when a line is first asked for (Count,
    // a line, an iterator, a change): an answer page mostly goes out as the text it was made as.
    // Text() gives at once what it gives after SetText(text). Until the lines are split, reading
    // the list changes it, so it must not be read by two threads at once.
    void SetTextDeferred(std::string text);
    // SetTextDeferred of a text that TextWithCRLF gives back as it is (empty, or every line break a
    // CR LF and the last line ended by one), kept without a look at its breaks.
    void SetCRLFTextDeferred(std::string text);
    // The text Text() gives, where the list keeps it (a text set whole, not changed since), for a
    // reader that needs no copy; null when Text() joins the lines. Valid until the list changes.
    const std::string* KeptTextOrNull() const { return KeptText(); }

    std::vector<std::string>::const_iterator begin() const { return Lines().begin(); }
    std::vector<std::string>::const_iterator end() const { return Lines().end(); }

  private:
    // Lines held by one or more lists, never changed while more than one holds them.
    struct TSharedLines {
        std::atomic<int> holders{1};
        std::vector<std::string> lines;  // never empty
        std::string text;                // the lines' text when textKept
        bool textKept = false;
    };

    // The lines, split from the kept text first when that is still to be done.
    const std::vector<std::string>& Lines() const {
        if (linesDeferred_) SplitKeptText();  // never while the lines are shared
        return shared_ ? shared_->lines : lines_;
    }
    // The kept text, or null when there is none.
    const std::string* KeptText() const {
        if (shared_) return shared_->textKept ? &shared_->text : nullptr;
        return textKept_ ? &text_ : nullptr;
    }
    void SplitKeptText() const;
    // Makes lines_ hold the lines when they are shared, so that they can be changed.
    void Detach();
    // Lets go of the shared lines, if any.
    void Release();
    // Before a change of the lines: they become this list's own, and the kept text is dropped.
    void Invalidate() {
        if (shared_) Detach();
        text_.clear();
        textKept_ = false;
    }

    // The flags first: they take room the base class leaves at its end.
    bool textKept_ = false;
    mutable bool linesDeferred_ = false;
    mutable std::vector<std::string>
        lines_;                       // not yet made from text_ while linesDeferred_; empty while shared_
    std::string text_;                // the lines' text while textKept_
    TSharedLines* shared_ = nullptr;  // the lines when they are shared
};
