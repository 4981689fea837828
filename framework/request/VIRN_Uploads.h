// The files that uploads of multipart bodies are stored in, and who holds them.
//
// An upload is written under a temporary name in the upload directory and takes its final name only
// once its last byte is on disk (TVIRN_UploadFile), so a process killed meanwhile never leaves a
// truncated file under a name an application could take for a whole upload; RemoveUploadLeftovers
// clears the temporary files such a process left behind. The request that stored the files holds
// them in its Uploads list; the session manager takes them over for the live session the request
// names, and the entry removes whatever nobody took once the request is answered:
//
//   TVIRN_UploadFile file(dir, "20070302_140509", "a.txt");   // writes to dir/.VIRN_upload_...
//   std::fwrite(data, 1, size, file.Handle());
//   request.Uploads.Add(file.Commit());                        // now dir/VIRN_20070302_140509_a.txt
//   ...
//   TVIRN_Uploads held;                                        // what a session holds
//   held.TakeAll(request.Uploads);                             // the session's now
//   held.RemoveAll();                                          // when the session ends
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One stored upload. The file is known by its device and inode as well as its path: a handler that
// keeps an upload moves it away, and a later upload may then be stored under the same name.
struct TVIRN_UploadedFile {
    std::string Path;
    std::uint64_t Size = 0;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
};

// A list of stored uploads with their count and bytes, held by a request or a session. Not
// synchronised: its holder serialises the calls (a request belongs to one thread, a session's
// requests take turns).
class TVIRN_Uploads {
  public:
    void Add(TVIRN_UploadedFile file);
    bool Empty() const { return files_.empty(); }
    int Count() const { return static_cast<int>(files_.size()); }
    std::uint64_t Bytes() const { return bytes_; }
    const std::vector<TVIRN_UploadedFile>& Files() const { return files_; }
    // Appends every file of from, which is left empty.
    void TakeAll(TVIRN_Uploads& from);
    // Forgets the files that are no longer where they were stored (a handler moved or removed them).
    void ForgetMoved();
    // Deletes every file that is still where it was stored and forgets them all.
    void RemoveAll() noexcept;

  private:
    std::vector<TVIRN_UploadedFile> files_;
    std::uint64_t bytes_ = 0;  // sum of the files' sizes
};

// An upload being written: created under a temporary name in dir (ending in "/"), locked while it
// is written, and named dir + "VIRN_" + stamp + "_" + base by Commit ("_2", "_3", ... after the
// stamp when that name is taken: an upload never replaces a file). Destroyed without Commit, it is
// removed. An empty base stores nothing: Handle() is null then. Raises Exception when the file
// cannot be created.
class TVIRN_UploadFile {
  public:
    TVIRN_UploadFile(const std::string& dir, const std::string& stamp, const std::string& base);
    TVIRN_UploadFile(const TVIRN_UploadFile&) = delete;
    TVIRN_UploadFile& operator=(const TVIRN_UploadFile&) = delete;
    ~TVIRN_UploadFile();

    std::FILE* Handle() const { return file_; }
    // The name the upload is meant to have (the final one once committed), for messages.
    const std::string& Path() const { return path_; }
    // Gives the complete file its final name and closes it; raises when its bytes could not be
    // written or no name could be given.
    TVIRN_UploadedFile Commit();

  private:
    std::string dir_, stamp_, base_;
    std::string path_;       // intended, then final name
    std::string temporary_;  // where the bytes are written
    std::FILE* file_ = nullptr;
};

// Removes the temporary upload files in directory (ending in "/") that no live process is writing,
// those of a process that was killed; the number removed. A directory that cannot be read removes
// nothing.
int RemoveUploadLeftovers(const std::string& directory);
