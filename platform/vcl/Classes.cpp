#include "platform/vcl/Classes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/rtl/SysUtils.h"

namespace {

[[noreturn]] void ThrowIndexError(int index) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string QuoteIfNeeded(const std::string& s, char delimiter) {
    bool quote = s.empty();  // an empty entry is written as "" so that it survives a read
    for (unsigned char c : s)
        if (IsBlank(c) || c == '"' || c == static_cast<unsigned char>(delimiter)) quote = true;
    if (!quote) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Splits text at the delimiter and, outside double quotes, at characters of code 0 to 32. A quoted
// entry has its quotes removed and doubled inner quotes undone.
std::vector<std::string> SplitDelimited(const std::string& text, char delimiter) {
    std::vector<std::string> out;
    size_t i = 0, n = text.size();
    auto skipBlanks = [&] {
        while (i < n && IsBlank(text[i])) ++i;
    };
    skipBlanks();
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < n && text[i] != delimiter && !IsBlank(text[i])) item += text[i++];
        }
        out.push_back(item);
        skipBlanks();
        if (i < n && text[i] == delimiter) {
            ++i;
            skipBlanks();
            // A delimiter at the very end stands for one more, empty, entry.
            if (i >= n) out.emplace_back();
        }
    }
    return out;
}

}  // namespace

int TStrings::Add(const std::string& s) {
    int index = Count();
    Insert(index, s);
    return index;
}

void TStrings::AddStrings(const TStrings& other) {
    BeginUpdate();
    for (int i = 0; i < other.Count(); ++i) Add(other.Get(i));
    EndUpdate();
}

void TStrings::Assign(const TStrings& other) {
    if (&other == this) return;
    BeginUpdate();
    Clear();
    AddStrings(other);
    EndUpdate();
}

int TStrings::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (Get(i) == s) return i;
    return -1;
}

void TStrings::Exchange(int index1, int index2) {
    std::string first = Get(index1);
    std::string second = Get(index2);  // both indexes checked before anything changes
    BeginUpdate();
    Put(index1, second);
    Put(index2, first);
    EndUpdate();
}

void TStrings::Move(int currentIndex, int newIndex) {
    if (currentIndex == newIndex) return;
    std::string line = Get(currentIndex);
    if (newIndex < 0 || newIndex >= Count()) ThrowIndexError(newIndex);
    BeginUpdate();
    Delete(currentIndex);
    Insert(newIndex, line);
    EndUpdate();
}

bool TStrings::Equals(const TStrings& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != other.Get(i)) return false;
    return true;
}

std::size_t TStrings::TextSize() const {
    std::size_t size = 0;
    for (int i = 0; i < Count(); ++i) size += Get(i).size() + 2;
    return size;
}

void TStrings::AppendText(std::string& out) const {
    for (int i = 0; i < Count(); ++i) {
        out += Get(i);
        out += "\r\n";
    }
}

std::string TStrings::Text() const {
    std::string out;
    out.reserve(TextSize());
    AppendText(out);
    return out;
}

void TStrings::SetText(const std::string& text) {
    BeginUpdate();
    Clear();
    size_t start = 0, n = text.size();
    while (start < n) {
        // A plain scan: find_first_of with a set calls memchr once per byte, and every answer page
        // passes through here.
        size_t end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        Add(text.substr(start, end - start));
        if (end == n) break;
        start = (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ? end + 2 : end + 1;
    }
    EndUpdate();
}

std::string TStrings::CommaText() const {
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        if (i) out += ',';
        out += QuoteIfNeeded(Get(i), ',');
    }
    return out;
}

void TStrings::SetCommaText(const std::string& text) {
    BeginUpdate();
    Clear();
    for (auto& s : SplitDelimited(text, ',')) Add(s);
    EndUpdate();
}

std::string TStrings::DelimitedText() const {
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        if (i) out += delimiter_;
        out += QuoteIfNeeded(Get(i), delimiter_);
    }
    return out;
}

void TStrings::SetDelimitedText(const std::string& text) {
    BeginUpdate();
    Clear();
    for (auto& s : SplitDelimited(text, delimiter_)) Add(s);
    EndUpdate();
}

std::string TStrings::Names(int index) const {
    const std::string& s = Get(index);
    size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStrings::ValueFromIndex(int index) const {
    const std::string& s = Get(index);
    size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TStrings::IndexOfName(std::string_view name) const {
    // A line's name ends at its first "=": a name holding one matches no line, and for any other a
    // line matches when its "=" stands right after a prefix equal to the name, which then holds none.
    const size_t n = name.size();
    if (name.find('=') != std::string::npos) return -1;
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = Get(i);
        if (s.size() > n && s[n] == '=' && SameText(std::string_view(s).substr(0, n), name)) return i;
    }
    return -1;
}

std::string TStrings::Values(const std::string& name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
    int i = IndexOfName(name);
    if (i < 0)
        Add(name + "=" + value);
    else
        Put(i, name + "=" + value);
}

void TStrings::EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
    if (updateCount_ == 0 && pendingChange_) {
        pendingChange_ = false;
        if (OnChange) OnChange(*this);
    }
}

void TStrings::Changed() {
    ++changeCount_;
    if (updateCount_ > 0) {
        pendingChange_ = true;
        return;
    }
    if (OnChange) OnChange(*this);
}

namespace {

// The position of the first CR or LF at or after from; the text's size when there is none. Sixteen
// bytes a step where the processor compares them at once: in a page a line break is rare beside the
// bytes between, and a call of memchr per line for each of the two costs more than this scan.
size_t NextBreak(std::string_view text, size_t from) {
    const char* const data = text.data();
    const size_t n = text.size();
#if defined(__SSE2__)
    const __m128i crs = _mm_set1_epi8('\r'), lfs = _mm_set1_epi8('\n');
    for (; from + 16 <= n; from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, crs), _mm_cmpeq_epi8(bytes, lfs)));
        if (hits) return from + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    while (from < n && data[from] != '\r' && data[from] != '\n') ++from;
    return from;
}

// Calls line(text of the line, crlf) for each line of text, a line ending at CR LF, CR, LF or the
// end (crlf is true only for CR LF).
template <typename Line>
void ForEachLine(std::string_view text, Line line) {
    const size_t n = text.size();
    for (size_t start = 0; start < n;) {
        const size_t end = NextBreak(text, start);
        const bool crlf = end + 1 < n && text[end] == '\r' && text[end + 1] == '\n';
        line(text.substr(start, end - start), crlf);
        if (end == n) break;
        start = crlf ? end + 2 : end + 1;
    }
}

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

#if defined(__SSE2__)
// The bits of the line breaks among the sixteen bytes at text that are not half of a CR LF; the
// byte before them and the one after them are read too.
unsigned LoneBreaks(const char* text) {
    const __m128i crs = _mm_set1_epi8('\r'), lfs = _mm_set1_epi8('\n');
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text - 1));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 1));
    const __m128i loneCR = _mm_andnot_si128(_mm_cmpeq_epi8(after, lfs), _mm_cmpeq_epi8(bytes, crs));
    const __m128i loneLF = _mm_andnot_si128(_mm_cmpeq_epi8(before, crs), _mm_cmpeq_epi8(bytes, lfs));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(loneCR, loneLF)));
}

// LoneBreaks of the 32 bytes at text.
__attribute__((target("avx2"))) unsigned LoneBreaks32(const char* text) {
    const __m256i crs = _mm256_set1_epi8('\r'), lfs = _mm256_set1_epi8('\n');
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text - 1));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 1));
    const __m256i loneCR = _mm256_andnot_si256(_mm256_cmpeq_epi8(after, lfs), _mm256_cmpeq_epi8(bytes, crs));
    const __m256i loneLF = _mm256_andnot_si256(_mm256_cmpeq_epi8(before, crs), _mm256_cmpeq_epi8(bytes, lfs));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(loneCR, loneLF)));
}

// Whether the processor has the 32-byte steps (AVX2, and POPCNT, which every such processor has).
// A text made CR LF by an initializer run before this one takes the sixteen-byte steps.
const bool wideSteps = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}();

// Whether the steps of 32 bytes from from up to end have no lone break.
__attribute__((target("avx2"))) bool AllBreaksCRLF32(const char* from, const char* end) {
    for (; from < end; from += 32)
        if (LoneBreaks32(from)) return false;
    return true;
}
#endif

// Whether every line break of text is a CR LF.
bool AllBreaksCRLF(std::string_view text) {
    const char* const data = text.data();
    const size_t n = text.size();
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 18) {
        if (data[0] == '\n' || (data[0] == '\r' && data[1] != '\n')) return false;
        i = 1;
        // Steps of 32 bytes, then of sixteen, each with the byte after it in the text.
        if (wideSteps && n >= 34) {
            const size_t steps = (n - 2) / 32;
            if (!AllBreaksCRLF32(data + 1, data + 1 + steps * 32)) return false;
            i += steps * 32;
        }
        for (; i + 17 <= n; i += 16)
            if (LoneBreaks(data + i)) return false;
    }
#endif
    for (; i < n; ++i)
        if (data[i] == '\r' ? i + 1 == n || data[i + 1] != '\n'
                            : data[i] == '\n' && (i == 0 || data[i - 1] != '\r'))
            return false;
    return true;
}

// Writes a text, given in pieces one after another, with its line breaks made CR LF: a CR that ends
// one piece and an LF that starts the next are one break. The output buffer is sized once for the
// input and a break in sixteen made longer, and grows should more breaks need it. The bytes go in
// steps of 32 (or sixteen where the processor has no 32-byte steps), a CR LF among them as it is.
// The buffer is not filled beforehand: every byte is written before anything reads it, and a page
// is written once rather than cleared first and written then.
class TCRLFWriter {
  public:
    explicit TCRLFWriter(size_t size) { Grow(size + size / 16 + kSlack); }
    void Append(std::string_view piece);
    // The text written, its last line closed.
    std::string Finish() &&;

  private:
    // Room asked for beyond that of the input: a step of 32 bytes, taken with 33 or more left,
    // writes up to 64 bytes (a step of sixteen up to eighteen), and Finish two.
    static constexpr size_t kSlack = 32;
    // Room at to for the output of input bytes, each taking no more than one byte of the output
    // unless it is a break that is not half of a CR LF; grows the buffer should there be less. Such
    // a break takes one byte more, so the room is asked for again after each.
    char* Room(char* to, size_t input) {
        const size_t at = static_cast<size_t>(to - out_.data());
        if (out_.size() - at >= input + kSlack) return to;
        Grow(std::max(out_.size() + out_.size() / 2, at + input + input / 16 + kSlack));
        return out_.data() + at;
    }
    // out_ with room for size bytes, those beyond what it held left as they come where the library
    // can (the library is built so); programs that compile this file under an older standard
    // (the thread-sanitizer tests) get them cleared.
    void Grow(size_t size) {
#if defined(__cpp_lib_string_resize_and_overwrite)
        out_.resize_and_overwrite(size, [](char*, size_t room) { return room; });
#else
        out_.resize(size);
#endif
    }
    // The bytes of the output up to limit beyond the room Room asks for at to for the input from
    // from to end: each lone break written takes one of them.
    static ptrdiff_t Spare(const char* from, const char* end, const char* to, const char* limit) {
        return (limit - to) - (end - from) - static_cast<ptrdiff_t>(kSlack);
    }
#if defined(__SSE2__)
    // The steps of Append over the input from at on while the piece has a byte before them and one
    // after them and the output up to limit has room: sixteen bytes, or up to the first lone break
    // and its CR LF; or 32 bytes with all their lone breaks. Each moves at past the input it took
    // and gives back where the output goes on.
    static char* Steps16(const char*& at, const char* end, char* to, const char* limit);
    __attribute__((target("avx2,popcnt"))) static char* Steps32(const char*& at, const char* end, char* to,
                                                                const char* limit);
#endif

    std::string out_;
    size_t size_ = 0;  // the bytes of out_ written
    char last_ = 0;    // the last byte of the input so far
};

#if defined(__SSE2__)
char* TCRLFWriter::Steps16(const char*& at, const char* end, char* to, const char* limit) {
    const char* from = at;  // not through the reference, which each byte written might change
    for (ptrdiff_t spare = Spare(from, end, to, limit); end - from >= 17 && spare >= 0;) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        const unsigned lone = LoneBreaks(from);
        if (!lone) {
            from += 16;
            to += 16;
            continue;
        }
        const unsigned first = static_cast<unsigned>(__builtin_ctz(lone));
        to[first] = '\r';
        to[first + 1] = '\n';
        from += first + 1;
        to += first + 2;
        --spare;
    }
    at = from;
    return to;
}

// For eight bytes of a step, the byte shuffle (pshufb) that writes them with each lone break among
// them (the bits of the index) made a CR LF: bytes 8 and 12 of the source, which hold a CR and an
// LF. Of the sixteen bytes shuffled the 8 + popcount(index) first are kept.
struct TBreakWidenings {
    alignas(16) unsigned char from[256][16];
};

constexpr TBreakWidenings MakeBreakWidenings() {
    TBreakWidenings w{};
    for (unsigned lone = 0; lone < 256; ++lone) {
        unsigned k = 0;
        for (unsigned char i = 0; i < 8; ++i) {
            if (lone >> i & 1) {
                w.from[lone][k++] = 8;
                w.from[lone][k++] = 12;
            } else {
                w.from[lone][k++] = i;
            }
        }
    }
    return w;
}

constexpr TBreakWidenings breakWidenings = MakeBreakWidenings();

// The shuffles of two eight bytes, one to each half of 128 bits.
__attribute__((target("avx2"))) __m256i BreakWidenings(unsigned low, unsigned high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(breakWidenings.from[low]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(breakWidenings.from[high])), 1);
}

// The bits set in bits.
__attribute__((target("popcnt"))) unsigned Ones(unsigned bits) {
    return static_cast<unsigned>(__builtin_popcount(bits));
}

// A step is written at once whatever its lone breaks, so that the branch on them is taken once a
// step and not, as in the sixteen-byte steps, once a break: without lone breaks it is copied as it
// is; with one (most steps that have any) it is blended with the bytes one before it; with more
// its four eight bytes are each shuffled by the row of their lone breaks.
char* TCRLFWriter::Steps32(const char*& at, const char* end, char* to, const char* limit) {
    const char* from = at;  // not through the reference, which each byte written might change
    const __m256i crs = _mm256_set1_epi8('\r'), lfs = _mm256_set1_epi8('\n');
    const __m256i offsets = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                             19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    // Four CRs, then four LFs: the eight bytes beside each eight of the step in a shuffle's source.
    const __m256i crlfs = _mm256_set1_epi64x(0x0a0a0a0a0d0d0d0d);
    for (ptrdiff_t spare = Spare(from, end, to, limit); end - from >= 33 && spare >= 0; from += 32) {
        const unsigned lone = LoneBreaks32(from);
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        if (!lone) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
            to += 32;
            continue;
        }
        if (!(lone & (lone - 1))) {
            // The bytes before the break at p as they are, a CR at p and an LF at p + 1, then the
            // bytes after the break one further on: those that the bytes from one before have.
            const char p = static_cast<char>(__builtin_ctz(lone));
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from - 1));
            __m256i out = _mm256_blendv_epi8(bytes, crs, _mm256_cmpgt_epi8(offsets, _mm256_set1_epi8(p - 1)));
            out = _mm256_blendv_epi8(out, lfs, _mm256_cmpgt_epi8(offsets, _mm256_set1_epi8(p)));
            out = _mm256_blendv_epi8(out, before, _mm256_cmpgt_epi8(offsets, _mm256_set1_epi8(p + 1)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), out);
            to[32] = p == 31 ? '\n' : from[31];
            to += 33;
            --spare;
            continue;
        }
        const unsigned first = lone & 255, second = lone >> 8 & 255, third = lone >> 16 & 255,
                       fourth = lone >> 24;
        // A shuffle stays within each half of 128 bits: the halves of evens are made of the first
        // and the third eight bytes, those of odds of the second and the fourth.
        const __m256i evens =
            _mm256_shuffle_epi8(_mm256_unpacklo_epi64(bytes, crlfs), BreakWidenings(first, third));
        const __m256i odds =
            _mm256_shuffle_epi8(_mm256_unpackhi_epi64(bytes, crlfs), BreakWidenings(second, fourth));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(evens));
        to += 8 + Ones(first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(odds));
        to += 8 + Ones(second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_extracti128_si256(evens, 1));
        to += 8 + Ones(third);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_extracti128_si256(odds, 1));
        to += 8 + Ones(fourth);
        spare -= Ones(lone);
    }
    at = from;
    return to;
}
#endif

void TCRLFWriter::Append(std::string_view piece) {
    if (piece.empty()) return;
    const char* const start = piece.data();
    const char* const end = start + piece.size();
    const char* from = start;
    char* to = Room(out_.data() + size_, piece.size());
    // A CR that ended the piece before was written as CR LF; an LF after it is part of that break.
    if (last_ == '\r' && *from == '\n') ++from;
    while (from < end) {
#if defined(__SSE2__)
        // The steps leave at least the last byte of the piece to the byte at a time below.
        if (from > start) {
            const char* const limit = out_.data() + out_.size();
            if (wideSteps) to = Steps32(from, end, to, limit);
            to = Steps16(from, end, to, limit);
        }
#endif
        const char c = *from++;
        if (c == '\r') {
            *to++ = '\r';
            *to++ = '\n';
            if (from < end && *from == '\n') ++from;
        } else if (c != '\n') {
            *to++ = c;
        } else if (from - start >= 2 && from[-2] == '\r') {
            *to++ = '\n';  // a step above wrote the CR of this CR LF as it is
        } else {
            *to++ = '\r';
            *to++ = '\n';
        }
        to = Room(to, static_cast<size_t>(end - from));
    }
    size_ = static_cast<size_t>(to - out_.data());
    last_ = end[-1];
}

std::string TCRLFWriter::Finish() && {
    if (last_ != 0 && !IsBreak(last_)) {
        out_[size_++] = '\r';
        out_[size_++] = '\n';
    }
    out_.resize(size_);
    return std::move(out_);
}

}  // namespace

std::string TextWithCRLF(std::string text) {
    if (AllBreaksCRLF(text)) {
        if (!text.empty() && !IsBreak(text.back())) text += "\r\n";
        return text;
    }
    TCRLFWriter out(text.size());
    out.Append(text);
    return std::move(out).Finish();
}

std::string JoinWithCRLF(const std::vector<std::string_view>& pieces) {
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    TCRLFWriter out(size);
    for (std::string_view piece : pieces) out.Append(piece);
    return std::move(out).Finish();
}

TNameIndex::TNameIndex(const TStrings& list) : list_(list) {
    entries_.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& line = list.Get(i);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) entries_.emplace_back(HashText(std::string_view(line).substr(0, eq)), i);
    }
    // Lines of one hash stay in list order, so the first line of a name is met first.
    std::sort(entries_.begin(), entries_.end());
}

int TNameIndex::IndexOfName(std::string_view name) const {
    const size_t hash = HashText(name);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair<size_t, int>(hash, -1));
    for (; it != entries_.end() && it->first == hash; ++it) {
        const std::string& line = list_.Get(it->second);
        if (line.find('=') == name.size() && SameText(std::string_view(line).substr(0, name.size()), name))
            return it->second;
    }
    return -1;
}

TStringList::~TStringList() {
    Release();
}

const std::string& TStringList::Get(int index) const {
    if (index < 0 || index >= Count()) ThrowIndexError(index);
    return Lines()[index];
}

void TStringList::Put(int index, const std::string& s) {
    if (index < 0 || index >= Count()) ThrowIndexError(index);
    Invalidate();
    lines_[index] = s;
    Changed();
}

void TStringList::Insert(int index, const std::string& s) {
    if (index < 0 || index > Count()) ThrowIndexError(index);
    Invalidate();
    lines_.insert(lines_.begin() + index, s);
    Changed();
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) ThrowIndexError(index);
    Invalidate();
    lines_.erase(lines_.begin() + index);
    Changed();
}

void TStringList::Clear() {
    if (lines_.empty() && !linesDeferred_ && !shared_) return;
    linesDeferred_ = false;
    Release();
    text_.clear();
    textKept_ = false;
    lines_.clear();
    Changed();
}

void TStringList::Assign(const TStrings& other) {
    if (&other == this) return;
    const auto* list = dynamic_cast<const TStringList*>(&other);
    if (!list) return TStrings::Assign(other);
    if (list->Lines().empty()) return Clear();
    TSharedLines* shared = list->shared_;
    if (shared) {
        shared->holders.fetch_add(1, std::memory_order_relaxed);
    } else {
        shared = new TSharedLines;
        shared->lines = list->lines_;
        shared->textKept = list->textKept_;
        if (list->textKept_) shared->text = list->text_;
    }
    linesDeferred_ = false;
    Release();
    text_.clear();
    textKept_ = false;
    lines_.clear();
    shared_ = shared;
    Changed();
}

void TStringList::Detach() {
    // The last holder takes the lines over; any other copies them and leaves them to the rest.
    if (shared_->holders.load(std::memory_order_acquire) == 1)
        lines_ = std::move(shared_->lines);
    else
        lines_ = shared_->lines;
    Release();
}

void TStringList::Release() {
    if (!shared_) return;
    if (shared_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared_;
    shared_ = nullptr;
}

std::string TStringList::Text() const {
    const std::string* kept = KeptText();
    return kept ? *kept : TStrings::Text();
}

std::size_t TStringList::TextSize() const {
    const std::string* kept = KeptText();
    return kept ? kept->size() : TStrings::TextSize();
}

void TStringList::AppendText(std::string& out) const {
    if (const std::string* kept = KeptText())
        out += *kept;
    else
        TStrings::AppendText(out);
}
void TStringList::SetText(const std::string& text) {
    BeginUpdate();
    Clear();
    // The text is kept when joining the lines would give it back: empty, or every CR followed by LF,
    // every LF preceded by CR, and a break at the end.
    bool canonical = text.empty() || text.back() == '\n';
    const char* const last = text.data() + text.size();  // where the text's final line ends
    ForEachLine(text, [&](std::string_view line, bool crlf) {
        lines_.emplace_back(line);
        Changed();
        if (!crlf && line.data() + line.size() != last) canonical = false;
    });
    if (canonical) {
        text_ = text;
        textKept_ = true;
    }
    EndUpdate();
}

void TStringList::SetTextDeferred(std::string text) {
    SetCRLFTextDeferred(TextWithCRLF(std::move(text)));
}

void TStringList::SetCRLFTextDeferred(std::string text) {
    BeginUpdate();
    Clear();
    text_ = std::move(text);
    textKept_ = true;
    if (!text_.empty()) {
        linesDeferred_ = true;
        Changed();
    }
    EndUpdate();
}

// Every line of the kept text ends with CR LF.
void TStringList::SplitKeptText() const {
    linesDeferred_ = false;
    ForEachLine(text_, [&](std::string_view line, bool) { lines_.emplace_back(line); });
}
