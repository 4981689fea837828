#include "host/CrashLog.h"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace virnhost {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kMaxObjects = 128;
constexpr std::size_t kPathSize = 512;
constexpr int kMaxFrames = 64;

// An object mapped when the log was installed: where it lies and which file it came from.
struct MappedObject {
    std::uintptr_t bias = 0;            // added to its symbols' values
    std::uintptr_t start = 0, end = 0;  // the span of its loaded segments
    char path[kPathSize] = {};          // its file
    dev_t device = 0;                   // the file's identity then, so that a file replaced
    ino_t inode = 0;                    //   since (a module rebuilt) is not read for names
    timespec modified{};
};

MappedObject objects[kMaxObjects];
std::size_t objectCount = 0;
std::atomic<bool> crashing{false};  // a thread is writing the report; others wait for the end
alignas(16) char alternateStack[64 * 1024];

// ----- writing without allocation -----------------------------------------------------------------

// One line of the report, written with one write() once complete.
class LineWriter {
  public:
    LineWriter() { Text("virn-host: "); }
    LineWriter& Text(const char* text) {
        while (*text && length_ < sizeof buffer_ - 1) buffer_[length_++] = *text++;
        return *this;
    }
    LineWriter& Decimal(unsigned long value) {
        char digits[24];
        int n = 0;
        do digits[n++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        while (n > 0 && length_ < sizeof buffer_ - 1) buffer_[length_++] = digits[--n];
        return *this;
    }
    LineWriter& Hex(std::uintptr_t value) {
        static const char hex[] = "0123456789abcdef";
        char digits[2 * sizeof value];
        int n = 0;
        do digits[n++] = hex[value & 15];
        while ((value >>= 4) != 0);
        Text("0x");
        while (n > 0 && length_ < sizeof buffer_ - 1) buffer_[length_++] = digits[--n];
        return *this;
    }
    void End() {
        buffer_[length_++] = '\n';
        const char* p = buffer_;
        while (length_ > 0) {
            const ssize_t n = ::write(STDERR_FILENO, p, length_);
            if (n <= 0) return;
            p += n;
            length_ -= static_cast<std::size_t>(n);
        }
    }

  private:
    char buffer_[2048];
    std::size_t length_ = 0;
};

// Writes a mangled name as Namespace::Class::Member when it is a plain (nested) name of source
// names, constructors and destructors; anything else (templates, substitutions, operators) as it
// is mangled. Parameters are left out.
void WriteName(LineWriter& out, const char* mangled) {
    const char* p = mangled;
    char readable[1024];
    std::size_t length = 0;
    const char* last = nullptr;  // the last source name, for constructors and destructors
    std::size_t lastLength = 0;
    auto append = [&](const char* text, std::size_t n) {
        if (length + n + 2 >= sizeof readable) return false;
        if (length > 0) readable[length++] = ':', readable[length++] = ':';
        std::memcpy(readable + length, text, n);
        length += n;
        return true;
    };
    bool ok = std::strncmp(p, "_Z", 2) == 0;
    p += 2;
    const bool nested = ok && *p == 'N';
    if (nested) {
        ++p;
        while (*p == 'K' || *p == 'V' || *p == 'r') ++p;  // qualifiers of a member function
    } else if (ok && *p == 'L') {
        ++p;  // a name of internal linkage
    }
    while (ok) {
        if (*p >= '1' && *p <= '9') {
            std::size_t n = 0;
            while (*p >= '0' && *p <= '9') n = n * 10 + static_cast<std::size_t>(*p++ - '0');
            if (std::strlen(p) < n) {
                ok = false;
                break;
            }
            const bool anonymous = n == 12 && std::strncmp(p, "_GLOBAL__N_1", 12) == 0;
            ok = anonymous ? append("(anonymous namespace)", 21) : append(p, n);
            last = p;
            lastLength = n;
            p += n;
        } else if (nested && (p[0] == 'C' || p[0] == 'D') && p[1] >= '0' && p[1] <= '5' && last) {
            char name[260];
            std::size_t n = 0;
            if (p[0] == 'D') name[n++] = '~';
            if (lastLength > sizeof name - 2) {
                ok = false;
                break;
            }
            std::memcpy(name + n, last, lastLength);
            ok = append(name, n + lastLength);
            p += 2;
        } else {
            break;
        }
        if (!nested) break;  // a plain name is one source name
    }
    if (nested && *p != 'E') ok = false;
    if (!ok || length == 0) {
        out.Text(mangled);
        return;
    }
    readable[length] = '\0';
    out.Text(readable);
}

// ----- finding a frame's symbol -------------------------------------------------------------------

bool ReadAt(int fd, void* into, std::size_t size, off_t at) {
    auto* p = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, at);
        if (n <= 0) return false;
        p += n;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The function symbol of the object's file that holds the address: its name (cut to the buffer)
// and the address's offset into it. False when the file cannot be read or holds no such symbol.
bool FindSymbol(const MappedObject& object, std::uintptr_t address, char* name, std::size_t nameSize,
                std::uintptr_t& offset) {
    const int fd = ::open(object.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closing{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_dev != object.device || info.st_ino != object.inode ||
        info.st_mtim.tv_sec != object.modified.tv_sec || info.st_mtim.tv_nsec != object.modified.tv_nsec)
        return false;
    Elf64_Ehdr header;
    if (!ReadAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    // The full symbol table when there is one, the dynamic one otherwise.
    Elf64_Shdr symbols{}, strings{};
    bool found = false;
    for (const Elf64_Word wanted :
         {static_cast<Elf64_Word>(SHT_SYMTAB), static_cast<Elf64_Word>(SHT_DYNSYM)}) {
        for (unsigned i = 0; i < header.e_shnum && !found; ++i) {
            Elf64_Shdr section;
            if (!ReadAt(fd, &section, sizeof section,
                        static_cast<off_t>(header.e_shoff + i * sizeof section)))
                return false;
            if (section.sh_type != wanted || section.sh_entsize != sizeof(Elf64_Sym)) continue;
            if (!ReadAt(fd, &strings, sizeof strings,
                        static_cast<off_t>(header.e_shoff + section.sh_link * sizeof strings)))
                return false;
            symbols = section;
            found = true;
        }
        if (found) break;
    }
    if (!found) return false;
    const std::uintptr_t value = address - object.bias;
    Elf64_Word bestName = 0;
    std::uintptr_t bestStart = 0;
    bool hit = false;
    Elf64_Sym batch[128];
    const std::size_t count = symbols.sh_size / sizeof(Elf64_Sym);
    for (std::size_t first = 0; first < count && !hit; first += 128) {
        const std::size_t n = count - first < 128 ? count - first : 128;
        if (!ReadAt(fd, batch, n * sizeof(Elf64_Sym),
                    static_cast<off_t>(symbols.sh_offset + first * sizeof(Elf64_Sym))))
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            const Elf64_Sym& s = batch[i];
            if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF) continue;
            if (value >= s.st_value && value < s.st_value + s.st_size) {
                bestName = s.st_name;
                bestStart = s.st_value;
                hit = true;
                break;
            }
        }
    }
    if (!hit || bestName >= strings.sh_size) return false;
    const std::size_t room =
        strings.sh_size - bestName < nameSize - 1 ? strings.sh_size - bestName : nameSize - 1;
    if (!ReadAt(fd, name, room, static_cast<off_t>(strings.sh_offset + bestName))) return false;
    name[room] = '\0';
    offset = value - bestStart;
    return true;
}

const MappedObject* ObjectAt(std::uintptr_t address) {
    for (std::size_t i = 0; i < objectCount; ++i)
        if (address >= objects[i].start && address < objects[i].end) return &objects[i];
    return nullptr;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

std::uintptr_t FaultingInstruction(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    // One report: a second thread that fails meanwhile waits for the process to end.
    if (crashing.exchange(true)) {
        for (;;) ::pause();
    }
    LineWriter head;
    head.Text("fatal signal ")
        .Decimal(static_cast<unsigned long>(signal))
        .Text(" (")
        .Text(SignalName(signal))
        .Text(")");
    if (signal != SIGABRT) head.Text(" at address ").Hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    head.Text(" in thread ").Decimal(static_cast<unsigned long>(::syscall(SYS_gettid))).Text("; backtrace:");
    head.End();

    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // The frames below the failing one are this handler's and the kernel's return path.
    const std::uintptr_t failing = FaultingInstruction(context);
    int first = 0;
    for (int i = 0; i < count; ++i)
        if (reinterpret_cast<std::uintptr_t>(frames[i]) == failing) {
            first = i;
            break;
        }
    for (int i = first; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        // A return address may lie just past its call, in the next function: look up the call.
        const std::uintptr_t lookup = address == failing ? address : address - 1;
        LineWriter line;
        line.Text("  #").Decimal(static_cast<unsigned long>(i - first)).Text(" ").Hex(address).Text(" ");
        const MappedObject* object = ObjectAt(lookup);
        char name[1024];
        std::uintptr_t offset = 0;
        if (object && FindSymbol(*object, lookup, name, sizeof name, offset)) {
            WriteName(line, name);
            line.Text("+").Hex(offset + (lookup == address ? 0 : 1)).Text(" in ").Text(object->path);
        } else if (object) {
            line.Text(object->path).Text("+").Hex(address - object->bias);
        } else {
            line.Text("?");
        }
        line.End();
    }
    LineWriter end;
    end.Text("the process ends by signal ").Decimal(static_cast<unsigned long>(signal));
    end.End();

    // Ended by the same signal, as without this handler: the exit status shows the failure and a
    // core dump is written where the system asks for one.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

int NoteObject(dl_phdr_info* info, std::size_t, void*) {
    if (objectCount >= kMaxObjects) return 1;
    MappedObject& object = objects[objectCount];
    object.bias = info->dlpi_addr;
    object.start = UINTPTR_MAX;
    object.end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
        if (from < object.start) object.start = from;
        if (from + segment.p_memsz > object.end) object.end = from + segment.p_memsz;
    }
    if (object.start >= object.end) return 0;
    const char* name = info->dlpi_name;
    if (name && *name) {
        std::strncpy(object.path, name, kPathSize - 1);
    } else {
        // The program itself.
        const ssize_t n = ::readlink("/proc/self/exe", object.path, kPathSize - 1);
        object.path[n > 0 ? n : 0] = '\0';
    }
    struct stat file {};
    if (object.path[0] && ::stat(object.path, &file) == 0) {
        object.device = file.st_dev;
        object.inode = file.st_ino;
        object.modified = file.st_mtim;
    }
    ++objectCount;
    return 0;
}

}  // namespace

void InstallCrashLog() {
    objectCount = 0;
    ::dl_iterate_phdr(NoteObject, nullptr);
    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace virnhost
