// Owners of libzip's handles, so that no early return or exception leaks one. Internal to archive/.
#pragma once

#include <zip.h>

#include <memory>

namespace quornel {

// An archive handle discards unfinished changes when dropped; zip_close is called explicitly (then
// release the handle).
struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// A source not yet handed to libzip (zip_open_from_source, zip_file_add/replace take it over: release it
// then).
struct SourceFree {
    void operator()(zip_source_t* src) const { zip_source_free(src); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceFree>;

struct EntryClose {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using EntryHandle = std::unique_ptr<zip_file_t, EntryClose>;

// A zip_error_t initialised on construction and finished on destruction.
class ZipErrorScope {
public:
    ZipErrorScope() { zip_error_init(&error_); }
    ~ZipErrorScope() { zip_error_fini(&error_); }
    ZipErrorScope(const ZipErrorScope&) = delete;
    ZipErrorScope& operator=(const ZipErrorScope&) = delete;

    zip_error_t* get() { return &error_; }

private:
    zip_error_t error_{};
};

} // namespace quornel
