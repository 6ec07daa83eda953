#include "JqtBundleCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/putil.h>
#include <unicode/uloc.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "JqtHashIndex.h"

namespace fyrccl {

namespace {

uint16_t Read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A data header as ICU's loader checks it, with the data format asked for;
// the size of the header, or 0 when it is not one.
size_t DataHeaderSize(const uint8_t* bytes, size_t size, const char* format, uint8_t* version) {
    constexpr size_t kInfoAt = 4, kInfoSize = 20;
    if (size < kInfoAt + kInfoSize) return 0;
    const size_t headerSize = Read16(bytes);
    if (bytes[2] != 0xda || bytes[3] != 0x27) return 0;
    if (Read16(bytes + kInfoAt) < kInfoSize || headerSize < kInfoAt + kInfoSize || headerSize % 4 != 0 ||
        headerSize > size)
        return 0;
    if (bytes[8] != U_IS_BIG_ENDIAN || bytes[9] != U_CHARSET_FAMILY || bytes[10] != sizeof(UChar)) return 0;
    if (std::memcmp(bytes + 12, format, 4) != 0) return 0;
    std::memcpy(version, bytes + 16, 4);
    return headerSize;
}

bool IsIcuDataName(const char* name) {
    return std::strcmp(name, "ICUDATA") == 0 || std::strncmp(name, "ICUDATA-", 8) == 0 ||
           std::strncmp(name, U_ICUDATA_NAME "-", std::strlen(U_ICUDATA_NAME) + 1) == 0;
}

// Resource types, as ICU's bundles number them.
enum : uint32_t {
    kString = 0,
    kBinary = 1,
    kTable = 2,
    kAlias = 3,
    kTable32 = 4,
    kTable16 = 5,
    kString16 = 6,
    kInt = 7,
    kArray = 8,
    kArray16 = 9,
    kIntVector = 14,
};

// One bundle's data (after its header) and the limits ICU reads it by.
class Bundle {
  public:
    // packages: where the names of other packages the bundle's aliases lead
    // to are added (they are files ICU may read too), or null.
    Bundle(const uint8_t* data, size_t bytes, const JqtBundlePool* pool, std::vector<std::string>* packages)
        : data_(data), bytes_(bytes & ~size_t{3}), pool_(pool), packages_(packages) {
        if (pool != nullptr) budget_ += 16 * (static_cast<uint64_t>(pool->keyBytes) + 2 * pool->unitCount);
    }

    bool Sound(const uint8_t version[4], JqtBundlePool* asPool) {
        if (version[0] < 1 || version[0] > 3 || bytes_ < 4) return false;
        const uint32_t root = Word(0);
        const uint32_t rootType = root >> 28;
        if (rootType != kTable && rootType != kTable32 && rootType != kTable16) return false;
        bool usesPool = false, isPool = false;
        int32_t checksum = 0;
        if (version[0] == 1 && version[1] == 0) {
            localKeyLimit_ = 0x10000;
        } else {
            if (bytes_ < 4 * 6) return false;
            const uint32_t indexLength = Word(1) & 0xff;
            if (indexLength <= 4 || (1 + static_cast<uint64_t>(indexLength)) * 4 > bytes_) return false;
            auto index = [&](uint32_t i) { return static_cast<int32_t>(Word(1 + i)); };
            const int32_t keysTop = index(1);
            if (keysTop < 0 || static_cast<uint64_t>(keysTop) * 4 > bytes_) return false;
            if (static_cast<uint32_t>(keysTop) > 1 + indexLength) localKeyLimit_ = static_cast<uint32_t>(keysTop) * 4;
            if (version[0] >= 3) poolStringLimit_ = Word(1) >> 8;
            if (indexLength > 5) {
                const uint32_t att = Word(1 + 5);
                isPool = (att & 2) != 0;
                usesPool = (att & 4) != 0;
                poolStringLimit_ |= (att & 0xf000) << 12;
                poolString16Limit_ = att >> 16;
            }
            if ((isPool || usesPool) && indexLength <= 7) return false;
            if (isPool || usesPool) checksum = index(7);
            if (indexLength > 6 && index(6) > keysTop) {
                if (static_cast<uint64_t>(index(6)) * 4 > bytes_) return false;
                units_ = data_ + static_cast<size_t>(keysTop) * 4;
                unitCount_ = (static_cast<size_t>(index(6)) - static_cast<size_t>(keysTop)) * 2;
            }
            if (isPool && asPool != nullptr) {
                const size_t keysStart = (1 + static_cast<size_t>(indexLength)) * 4;
                asPool->keys = reinterpret_cast<const char*>(data_) + keysStart;
                asPool->keyBytes = localKeyLimit_ > keysStart ? localKeyLimit_ - keysStart : 0;
                asPool->units = units_ == nullptr ? nullptr : reinterpret_cast<const uint16_t*>(units_);
                asPool->unitCount = units_ == nullptr ? 0 : unitCount_;
                asPool->checksum = checksum;
            }
        }
        if (usesPool) {
            if (pool_ == nullptr || pool_->checksum != checksum) return false;
        } else {
            pool_ = nullptr;  // nothing may refer to one
        }
        if (units_ == nullptr) {
            // ICU reads an absent 16-bit area as one zero unit.
            static const uint8_t kEmpty[2] = {0, 0};
            units_ = kEmpty;
            unitCount_ = 1;
        }
        return Resources(root);
    }

  private:
    uint32_t Word(size_t i) const { return Read32(data_ + 4 * i); }
    uint16_t Unit(size_t i) const { return Read16(units_ + 2 * i); }

    // Work a check may do: well past what a file of its size needs, where
    // each key and text is read once, but short of what resources
    // overlapping on purpose would cost (their reading grows with the
    // square of the file).
    bool Spend(uint64_t work) {
        if (work > budget_) return false;
        budget_ -= work;
        return true;
    }

    // Each key and text is read once, whoever refers to it (bit 63: in the
    // pool bundle).
    bool Terminated(const uint8_t* p, size_t from, size_t end, uint64_t where) {
        if (from >= end) return false;
        if (read_.count(where) != 0) return true;
        const void* zero = std::memchr(p + from, 0, end - from);
        if (zero == nullptr || !Spend(static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - (p + from)) + 1)) return false;
        read_.insert(where);
        return true;
    }

    bool Key16(uint32_t offset) {
        if (offset < localKeyLimit_) return Terminated(data_, offset, bytes_, offset);
        return PoolKey(offset - localKeyLimit_);
    }
    bool Key32(int32_t offset) {
        if (offset >= 0) return Terminated(data_, static_cast<size_t>(offset), bytes_, static_cast<uint64_t>(offset));
        return PoolKey(static_cast<uint32_t>(offset) & 0x7fffffff);
    }
    bool PoolKey(uint32_t offset) {
        return pool_ != nullptr &&
               Terminated(reinterpret_cast<const uint8_t*>(pool_->keys), offset, pool_->keyBytes, kInPool | offset);
    }

    // A text of 16-bit units at `at`: terminated, or with its length in
    // front (one to three units) and all its units inside the area. Keys
    // and 16-bit texts are told apart in read_ by bit 62.
    bool Text16(const uint8_t* units, size_t count, size_t at, uint64_t pool) {
        if (at >= count) return false;
        auto unit = [&](size_t i) { return Read16(units + 2 * i); };
        const uint16_t first = unit(at);
        uint64_t length, begin;
        if (first < 0xdc00 || first > 0xdfff) {
            const uint64_t where = pool | kText16 | at;
            if (read_.count(where) != 0) return true;
            for (size_t i = at; i < count; ++i) {
                if (unit(i) != 0) continue;
                if (!Spend(i - at + 1)) return false;
                read_.insert(where);
                return true;
            }
            return false;
        }
        if (first < 0xdfef) {
            length = first & 0x3ff;
            begin = at + 1;
        } else if (first < 0xdfff) {
            if (at + 1 >= count) return false;
            length = (static_cast<uint64_t>(first - 0xdfef) << 16) | unit(at + 1);
            begin = at + 2;
        } else {
            if (at + 2 >= count) return false;
            length = (static_cast<uint64_t>(unit(at + 1)) << 16) | unit(at + 2);
            begin = at + 3;
        }
        return length <= INT32_MAX && begin + length <= count;
    }

    bool String16(uint32_t offset) {
        if (offset < poolStringLimit_) {
            return pool_ != nullptr && pool_->units != nullptr &&
                   Text16(reinterpret_cast<const uint8_t*>(pool_->units), pool_->unitCount, offset, kInPool);
        }
        return Text16(units_, unitCount_, offset - poolStringLimit_, 0);
    }
    // A value of a 16-bit table or array.
    bool Value16(uint32_t value) {
        if (value < poolString16Limit_) return String16(value);
        return String16(value - poolString16Limit_ + poolStringLimit_);
    }

    // Room for `count` items of `size` bytes at byte `at`.
    bool Fits(uint64_t at, uint64_t count, uint64_t size) const { return at <= bytes_ && count * size <= bytes_ - at; }

    bool Resources(uint32_t root) {
        std::vector<uint32_t> pending{root};
        std::unordered_set<uint32_t> seen;
        while (!pending.empty()) {
            const uint32_t r = pending.back();
            pending.pop_back();
            const uint32_t type = r >> 28, offset = r & 0x0fffffff;
            const uint64_t at = static_cast<uint64_t>(offset) * 4;
            if (type == kInt) continue;
            if (type == kString16) {
                if (!String16(offset)) return false;
                continue;
            }
            if (!seen.insert(r).second) continue;  // shared, or a loop: checked once
            if (!Spend(1)) return false;
            switch (type) {
                case kString:
                case kAlias: {
                    if (offset == 0) break;
                    if (!Fits(at, 1, 4)) return false;
                    const auto length = static_cast<int32_t>(Word(offset));
                    // The units and the terminator ICU keeps after them.
                    if (length < 0 || !Fits(at + 4, static_cast<uint64_t>(length) + 1, 2)) return false;
                    if (Read16(data_ + at + 4 + 2 * static_cast<uint64_t>(length)) != 0) return false;
                    if (type == kAlias) AliasPackage(at + 4, static_cast<uint32_t>(length));
                    break;
                }
                case kBinary:
                case kIntVector: {
                    if (offset == 0) break;
                    if (!Fits(at, 1, 4)) return false;
                    const auto length = static_cast<int32_t>(Word(offset));
                    if (length < 0 || !Fits(at + 4, static_cast<uint64_t>(length), type == kBinary ? 1 : 4)) return false;
                    break;
                }
                case kTable: {
                    if (offset == 0) break;
                    if (!Fits(at, 1, 2)) return false;
                    const uint64_t count = Read16(data_ + at);
                    const uint64_t values = at + 2 * (1 + count + (~count & 1));
                    if (!Fits(at + 2, count, 2) || !Fits(values, count, 4)) return false;
                    if (!Spend(count)) return false;
                    for (uint64_t i = 0; i < count; ++i) {
                        if (!Key16(Read16(data_ + at + 2 + 2 * i))) return false;
                        pending.push_back(Read32(data_ + values + 4 * i));
                    }
                    break;
                }
                case kTable32:
                case kArray: {
                    if (offset == 0) break;
                    if (!Fits(at, 1, 4)) return false;
                    const auto count = static_cast<int32_t>(Word(offset));
                    const uint64_t perItem = type == kTable32 ? 8 : 4;
                    if (count < 0 || !Fits(at + 4, static_cast<uint64_t>(count), perItem)) return false;
                    if (!Spend(static_cast<uint64_t>(count))) return false;
                    for (int32_t i = 0; i < count; ++i) {
                        if (type == kTable32) {
                            if (!Key32(static_cast<int32_t>(Word(offset + 1 + i)))) return false;
                            pending.push_back(Word(offset + 1 + static_cast<uint64_t>(count) + i));
                        } else {
                            pending.push_back(Word(offset + 1 + i));
                        }
                    }
                    break;
                }
                case kTable16:
                case kArray16: {
                    if (offset >= unitCount_) return false;
                    const uint64_t count = Unit(offset);
                    const uint64_t keys = type == kTable16 ? count : 0;
                    if (offset + 1 + keys + count > unitCount_ || !Spend(keys + count)) return false;
                    for (uint64_t i = 0; i < keys; ++i)
                        if (!Key16(Unit(offset + 1 + i))) return false;
                    for (uint64_t i = 0; i < count; ++i)
                        if (!Value16(Unit(offset + 1 + keys + i))) return false;
                    break;
                }
                default: return false;  // no type ICU knows
            }
        }
        return true;
    }

    // An alias "/package/locale/key" opens that package's bundle: a name
    // ICU looks up as it looks up bundle names, unless it is the bundle's
    // own locale chain or ICU's data.
    void AliasPackage(uint64_t at, uint32_t length) {
        if (packages_ == nullptr || length < 2 || Read16(data_ + at) != u'/') return;
        std::string name;
        for (uint32_t i = 1; i < length; ++i) {
            const uint16_t c = Read16(data_ + at + 2 * i);
            if (c == u'/') break;
            if (c == 0 || c >= 0x80) return;  // ICU converts none of these
            name.push_back(static_cast<char>(c));
        }
        if (name == "LOCALE" || IsIcuDataName(name.c_str())) return;
        for (const std::string& known : *packages_)
            if (known == name) return;
        packages_->push_back(std::move(name));
    }

    static constexpr uint64_t kInPool = uint64_t{1} << 63, kText16 = uint64_t{1} << 62;

    const uint8_t* data_;
    size_t bytes_;
    const JqtBundlePool* pool_;
    std::vector<std::string>* packages_;
    uint64_t budget_ = 16 * static_cast<uint64_t>(bytes_) + 65536;
    std::unordered_set<uint64_t> read_;
    uint32_t localKeyLimit_ = 0;
    uint32_t poolStringLimit_ = 0, poolString16Limit_ = 0;
    const uint8_t* units_ = nullptr;
    size_t unitCount_ = 0;
};

bool DataSound(const uint8_t* bytes, size_t size, const JqtBundlePool* pool, JqtBundlePool* asPool,
               std::vector<std::string>* packages = nullptr) {
    if (bytes == nullptr) return false;
    uint8_t version[4];
    const size_t header = DataHeaderSize(bytes, size, "ResB", version);
    if (header == 0) return false;
    Bundle bundle(bytes + header, size - header, pool, packages);
    return bundle.Sound(version, asPool);
}

bool EndsWith(const char* text, const char* end) {
    const size_t n = std::strlen(text), e = std::strlen(end);
    return n >= e && std::strcmp(text + n - e, end) == 0;
}

bool PackageSound(const uint8_t* bytes, size_t size, std::vector<std::string>* packages = nullptr) {
    if (bytes == nullptr) return false;
    uint8_t version[4];
    const size_t header = DataHeaderSize(bytes, size, "CmnD", version);
    if (header == 0 || version[0] != 1) return false;
    const uint8_t* toc = bytes + header;
    const size_t bytesLeft = size - header;
    if (bytesLeft < 4) return false;
    const uint64_t count = Read32(toc);
    if ((bytesLeft - 4) / 8 < count) return false;
    struct Item {
        const char* name;
        size_t at, size;
    };
    std::vector<Item> items;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t nameAt = Read32(toc + 4 + 8 * i), dataAt = Read32(toc + 8 + 8 * i);
        if (nameAt >= bytesLeft || std::memchr(toc + nameAt, 0, bytesLeft - nameAt) == nullptr) return false;
        if (dataAt >= bytesLeft) return false;
        // ICU takes an item's length as the distance to the next one.
        const uint64_t end = i + 1 < count ? Read32(toc + 16 + 8 * i) : bytesLeft;
        if (end < dataAt || end > bytesLeft) return false;
        items.push_back({reinterpret_cast<const char*>(toc + nameAt), dataAt, static_cast<size_t>(end - dataAt)});
    }
    // Each tree of a package ("pkg/pool.res", "pkg/b/pool.res") has a pool
    // bundle of its own, which the bundles of that tree alone refer to.
    auto treeOf = [](const char* itemName) {
        const char* slash = std::strrchr(itemName, '/');
        return std::string(itemName, slash == nullptr ? 0 : static_cast<size_t>(slash + 1 - itemName));
    };
    auto isPool = [](const char* itemName) {
        const char* slash = std::strrchr(itemName, '/');
        return std::strcmp(slash == nullptr ? itemName : slash + 1, "pool.res") == 0;
    };
    std::map<std::string, JqtBundlePool> pools;
    for (const Item& item : items) {
        if (!isPool(item.name)) continue;
        JqtBundlePool pool;
        if (!DataSound(toc + item.at, item.size, nullptr, &pool, packages)) return false;
        // Two pools of one name: which one ICU finds is not known.
        if (!pools.emplace(treeOf(item.name), pool).second) return false;
    }
    for (const Item& item : items) {
        if (!EndsWith(item.name, ".res") || isPool(item.name)) continue;
        const auto pool = pools.find(treeOf(item.name));
        if (!DataSound(toc + item.at, item.size, pool == pools.end() ? nullptr : &pool->second, nullptr, packages))
            return false;
    }
    return true;
}

// Far larger than any catalogue; a file past it is not read whole.
constexpr off_t kMaxFileBytes = off_t{64} << 20;
constexpr size_t kMaxFilesInDirectory = 4096;

// What a file was when it was checked; a change to any of it checks again.
struct Identity {
    dev_t dev;
    ino_t ino;
    off_t size;
    int64_t modified, changed;
    bool operator==(const Identity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && modified == o.modified && changed == o.changed;
    }
};

Identity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

enum class Read { kWhole, kCannotOpen, kFailed };

// The whole regular file, if it is still the one identity names. It is
// opened as ICU opens it, through a link whoever owns it; one this process
// cannot open, ICU cannot open either. Opening does not wait, so a file
// swapped for a FIFO since it was looked at cannot hold the check.
Read ReadWhole(const std::string& path, const Identity& identity, std::vector<uint8_t>* out) {
    if (identity.size > kMaxFileBytes) return Read::kFailed;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EACCES || errno == ENOENT ? Read::kCannotOpen : Read::kFailed;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IdentityOf(st) == identity;
    if (ok) {
        out->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (ok && got < out->size()) {
            const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok ? Read::kWhole : Read::kFailed;
}

// Files ICU could map (regular, not empty) at path; false when there is
// none. ICU passes over the others.
bool MappableFile(const std::string& path, Identity* identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    *identity = IdentityOf(st);
    return true;
}

using Files = std::vector<std::pair<std::string, Identity>>;
// Every path a check looked at, with what it found there (an identity of
// all zeros: nothing). The same findings give the same verdict.
using Watched = Files;

// What path is now, as Watched records it.
Identity Now(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? IdentityOf(st) : Identity{};
}
using Packages = std::vector<std::string>;
struct Checked {
    Files files;
    bool sound = false;
    Packages packages;  // other packages its aliases lead to
};
std::mutex g_checkedLock;
std::map<std::string, Checked> g_checked;  // by directory or package path
constexpr size_t kMaxChecked = 256;

bool Remembered(const std::string& key, const Files& files, bool* sound, Packages* packages) {
    std::lock_guard<std::mutex> hold(g_checkedLock);
    auto it = g_checked.find(key);
    if (it == g_checked.end() || !(it->second.files.size() == files.size())) return false;
    for (size_t i = 0; i < files.size(); ++i)
        if (it->second.files[i].first != files[i].first || !(it->second.files[i].second == files[i].second))
            return false;
    *sound = it->second.sound;
    packages->insert(packages->end(), it->second.packages.begin(), it->second.packages.end());
    return true;
}

void Remember(const std::string& key, Files files, bool sound, const Packages& packages) {
    Checked checked{std::move(files), sound, packages};
    std::lock_guard<std::mutex> hold(g_checkedLock);
    if (g_checked.size() >= kMaxChecked) g_checked.clear();
    g_checked[key] = std::move(checked);
}

// ICU keeps a catalogue file it opened mapped, shared with the file, for the
// rest of the process, and never looks at the file again. A file emptied or
// cut short in place under that mapping ends the process (SIGBUS) at the
// next text ICU reads past its new end, and one written over in place hands
// ICU bytes no check saw, read by offsets it took from the old ones. So the
// bytes of every file a sound verdict let ICU open are remembered, by file;
// a file that ICU maps and that no longer holds them is refused, until it
// holds them again. A catalogue is replaced under a running process by
// renaming a new file into place, which leaves ICU's mapping its own file.
using FileKey = std::pair<dev_t, ino_t>;
struct Content {
    off_t size;
    uint64_t digest;
    bool operator==(const Content& o) const { return size == o.size && digest == o.digest; }
};
std::map<FileKey, Content> g_contents;  // under g_checkedLock
// Far more catalogue files than a process reads; past it, those no longer
// mapped are forgotten.
constexpr size_t kMaxContents = 16384;

Content ContentOf(const std::vector<uint8_t>& bytes) {
    return {static_cast<off_t>(bytes.size()),
            JqtHashBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
}

// The inode numbers of the files this process maps; *known false when that
// cannot be told. The device is not compared: where a file system stacks on
// another (overlays), the mapping names the file beneath, whose device is
// not the one the name shows, and a file taken for mapped only keeps a file
// written over in place refused.
std::set<ino_t> MappedFiles(bool* known) {
    std::set<ino_t> mapped;
    *known = false;
    // Closed and freed also when memory for the set runs out.
    const std::unique_ptr<FILE, int (*)(FILE*)> maps(std::fopen("/proc/self/maps", "re"), std::fclose);
    if (maps == nullptr) return mapped;
    char* line = nullptr;
    const std::unique_ptr<char*, void (*)(char**)> lineHeld(&line, [](char** l) { std::free(*l); });
    size_t room = 0;
    while (::getline(&line, &room, maps.get()) > 0) {
        unsigned long long inode = 0;
        // start-end perms offset major:minor inode [path]
        if (std::sscanf(line, "%*s %*s %*s %*s %llu", &inode) == 1 && inode != 0)
            mapped.insert(static_cast<ino_t>(inode));
    }
    *known = !std::ferror(maps.get());
    return mapped;
}

// Whether the file (dev, ino) is mapped here; yes when that cannot be told.
bool MappedHere(const FileKey& file) {
    bool known = false;
    const std::set<ino_t> mapped = MappedFiles(&known);
    return !known || mapped.count(file.second) != 0;
}

// False when the file, now holding content, is one whose other bytes ICU
// may hold mapped.
bool HoldsWhatIcuMapped(const FileKey& file, const Content& content) {
    Content kept{};
    {
        std::lock_guard<std::mutex> hold(g_checkedLock);
        auto it = g_contents.find(file);
        if (it == g_contents.end()) return true;
        kept = it->second;
    }
    return kept == content || !MappedHere(file);
}

// A file ICU may map but passes over now (regular and empty) that ICU
// still maps with the bytes it held before it was emptied in place.
bool EmptiedUnderIcu(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
    return !HoldsWhatIcuMapped({st.st_dev, st.st_ino}, Content{0, 0});
}

void ForgetCheckedNames();
void ForgetUnmappedPackages(const std::set<ino_t>& mapped);

// What the files of a sound verdict hold, from now on what ICU may map.
void RememberContents(const std::vector<std::pair<FileKey, Content>>& files) {
    if (files.empty()) return;
    bool prune = false;
    {
        std::lock_guard<std::mutex> hold(g_checkedLock);
        prune = g_contents.size() + files.size() > kMaxContents;
    }
    bool known = false;
    const std::set<ino_t> mapped = prune ? MappedFiles(&known) : std::set<ino_t>{};
    std::lock_guard<std::mutex> hold(g_checkedLock);
    if (prune && known) {
        for (auto it = g_contents.begin(); it != g_contents.end();)
            it = mapped.count(it->first.second) != 0 ? std::next(it) : g_contents.erase(it);
        ForgetUnmappedPackages(mapped);
        // Verdicts remembered without reading their files again would let
        // ICU open a file forgotten here: every one is reached anew.
        g_checked.clear();
        ForgetCheckedNames();
    }
    for (const auto& [file, content] : files) g_contents[file] = content;
}

// Every ".res" file of a directory ICU may look in: the pool bundle first,
// as the others may refer to it. byName: the files ICU opens by name, which
// are all that is found in a directory that cannot be listed.
bool DirectorySound(const std::string& dir, const std::vector<std::string>& byName, Packages* packages,
                    Watched* watched) {
    // A file added, removed or renamed changes the directory's times.
    watched->emplace_back(dir, Now(dir));
    Files files;
    bool emptied = false;  // a file ICU maps emptied in place
    auto passedOver = [&](const std::string& path) {
        watched->emplace_back(path, Now(path));
        if (EmptiedUnderIcu(path)) emptied = true;
    };
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        if (errno != EACCES) return true;  // nothing ICU could read there
        // One that may be searched but not listed: ICU still opens the
        // files it wants there by name. An absent one is watched, as it may
        // come.
        for (const std::string& name : byName) {
            Identity id{};
            const std::string path = dir + "/" + name;
            if (MappableFile(path, &id)) files.emplace_back(name, id);
            else passedOver(path);
        }
    } else {
        bool tooMany = false;
        // Files passed over count too: each is watched, so each is looked
        // at again for every message logged.
        size_t seen = 0;
        while (const dirent* e = ::readdir(d)) {
            if (!EndsWith(e->d_name, ".res")) continue;
            if (seen++ == kMaxFilesInDirectory) {
                tooMany = true;
                break;
            }
            Identity id{};
            const std::string path = dir + "/" + e->d_name;
            if (MappableFile(path, &id)) files.emplace_back(e->d_name, id);
            else passedOver(path);
        }
        ::closedir(d);
        if (tooMany) return false;
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, id] : files) watched->emplace_back(dir + "/" + name, id);
    if (emptied) return false;
    bool sound = true;
    if (Remembered(dir, files, &sound, packages)) return sound;
    std::vector<std::pair<FileKey, Content>> read;
    // A file read whole: sound when it holds what ICU may map of it.
    auto kept = [&](const Identity& id, const std::vector<uint8_t>& bytes) {
        const FileKey file{id.dev, id.ino};
        const Content content = ContentOf(bytes);
        read.emplace_back(file, content);
        return HoldsWhatIcuMapped(file, content);
    };
    Packages found;
    std::vector<uint8_t> poolBytes;
    JqtBundlePool pool;
    const JqtBundlePool* poolOf = nullptr;
    for (const auto& [name, id] : files) {
        if (name != "pool.res") continue;
        const Read got = ReadWhole(dir + "/" + name, id, &poolBytes);
        if (got == Read::kFailed ||
            (got == Read::kWhole && (!kept(id, poolBytes) ||
                                     !DataSound(poolBytes.data(), poolBytes.size(), nullptr, &pool, &found))))
            sound = false;
        else if (got == Read::kWhole)
            poolOf = &pool;
    }
    std::vector<uint8_t> bytes;
    for (const auto& [name, id] : files) {
        if (!sound) break;
        if (name == "pool.res") continue;
        const Read got = ReadWhole(dir + "/" + name, id, &bytes);
        sound = got == Read::kCannotOpen ||
                (got == Read::kWhole && kept(id, bytes) &&
                 DataSound(bytes.data(), bytes.size(), poolOf, nullptr, &found));
    }
    if (sound) RememberContents(read);
    Remember(dir, std::move(files), sound, found);
    packages->insert(packages->end(), found.begin(), found.end());
    return sound;
}

// ICU keeps a package it opened under the package's file name alone
// ("cat.dat"), and hands it out for a package of that file name in any
// directory. The packages of a sound verdict, by file name: a name that
// leads to a package of that file name reaches what ICU keeps of them.
struct KeptPackage {
    std::string path;
    Identity id;
    Content content;
};
std::map<std::string, std::vector<KeptPackage>> g_packagesByFileName;  // under g_checkedLock

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// False when a package of path's file name that ICU may keep was emptied or
// written over in place since. Each of them is watched, so a verdict
// reached through it is reached again when it changes.
bool PackagesOfItsFileNameHeld(const std::string& path, Watched* watched) {
    std::vector<KeptPackage> kept;
    {
        std::lock_guard<std::mutex> hold(g_checkedLock);
        auto it = g_packagesByFileName.find(FileNameOf(path));
        if (it != g_packagesByFileName.end()) kept = it->second;
    }
    for (const KeptPackage& k : kept) {
        if (k.path == path) continue;  // looked at as the package itself
        const Identity now = Now(k.path);
        watched->emplace_back(k.path, now);
        // Untouched, or no longer that file: a file renamed away or
        // removed keeps what ICU maps of it.
        if (now == k.id || now.dev != k.id.dev || now.ino != k.id.ino) continue;
        std::vector<uint8_t> bytes;
        const bool whole = now.size == 0 || ReadWhole(k.path, now, &bytes) == Read::kWhole;
        if ((!whole || !(ContentOf(bytes) == k.content)) && MappedHere({k.id.dev, k.id.ino})) return false;
    }
    return true;
}

void KeepPackage(const std::string& path, const Identity& id, const Content& content) {
    std::lock_guard<std::mutex> hold(g_checkedLock);
    std::vector<KeptPackage>& same = g_packagesByFileName[FileNameOf(path)];
    for (KeptPackage& k : same) {
        if (k.path != path) continue;
        k = KeptPackage{path, id, content};
        return;
    }
    same.push_back(KeptPackage{path, id, content});
}

// Under g_checkedLock.
void ForgetUnmappedPackages(const std::set<ino_t>& mapped) {
    for (auto it = g_packagesByFileName.begin(); it != g_packagesByFileName.end();) {
        std::vector<KeptPackage>& same = it->second;
        same.erase(std::remove_if(same.begin(), same.end(),
                                  [&](const KeptPackage& k) { return mapped.count(k.id.ino) == 0; }),
                   same.end());
        it = same.empty() ? g_packagesByFileName.erase(it) : std::next(it);
    }
}

bool PackageFileSound(const std::string& path, Packages* packages, Watched* watched) {
    if (!PackagesOfItsFileNameHeld(path, watched)) return false;
    Identity id{};
    const bool mappable = MappableFile(path, &id);
    watched->emplace_back(path, mappable ? id : Now(path));
    if (!mappable) return !EmptiedUnderIcu(path);
    Files files{{std::string(), id}};
    bool sound = true;
    if (Remembered(path, files, &sound, packages)) return sound;
    Packages found;
    std::vector<uint8_t> bytes;
    const Read read = ReadWhole(path, id, &bytes);
    if (read == Read::kWhole) {
        const FileKey file{id.dev, id.ino};
        const Content content = ContentOf(bytes);
        sound = HoldsWhatIcuMapped(file, content) && PackageSound(bytes.data(), bytes.size(), &found);
        if (sound) {
            RememberContents({{file, content}});
            KeepPackage(path, id, content);
        }
    } else {
        sound = read == Read::kCannotOpen;
    }
    Remember(path, std::move(files), sound, found);
    packages->insert(packages->end(), found.begin(), found.end());
    return sound;
}

// Joins two parts of a path as ICU does: no second "/" after one that ends
// the first.
std::string JoinPath(const std::string& left, const std::string& right) {
    return left.empty() || left.back() == '/' ? left + right : left + "/" + right;
}

// ICU's data directories; an empty entry is taken as the current one.
std::vector<std::string> DataDirectories() {
    const std::string all = u_getDataDirectory() != nullptr ? u_getDataDirectory() : "";
    std::vector<std::string> dirs;
    size_t from = 0;
    while (from <= all.size()) {
        size_t to = all.find(':', from);
        if (to == std::string::npos) to = all.size();
        dirs.push_back(to > from ? all.substr(from, to - from) : std::string("."));
        from = to + 1;
    }
    return dirs;
}

// The directories of ".res" files and the ".dat" packages ICU may read for
// a bundle name: a few more than it will read, never fewer.
struct Places {
    std::vector<std::string> directories, packages;
};

Places PlacesOf(const std::string& name) {
    Places places;
    auto both = [&](const std::string& place) {
        places.directories.push_back(place);
        places.packages.push_back(place + ".dat");
    };
    const std::vector<std::string> dataDirs = DataDirectories();
    const bool absolute = !name.empty() && name.front() == '/';
    // The plain forms: the name, and its last component, where it leads
    // and in each data directory.
    std::string trimmed(name);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t trimmedSlash = trimmed.find_last_of('/');
    const std::string trimmedBase = trimmedSlash == std::string::npos ? trimmed : trimmed.substr(trimmedSlash + 1);
    both(trimmed);
    if (!absolute) {
        both(trimmed + "/" + trimmedBase);
        for (const std::string& dir : dataDirs) {
            both(dir + "/" + trimmed);
            both(dir + "/" + trimmedBase);
        }
    }
    // The forms ICU gives the name itself. An absolute name, or one with
    // more than one "/", is a directory path whose last component ICU also
    // looks for in the data directories. Any other name is an item of the
    // data directories, and a "-" in it parts a package from a tree:
    // "pkg-tree" is read from "<data>/pkg/tree/" or from "<data>/pkg.dat"
    // (and, with a "/" in the name, from the tree under the name's own
    // directory, or from "<name>.dat" and "<data>/<last component>.dat").
    const size_t first = name.find('/'), last = name.rfind('/');
    const std::string base = last == std::string::npos ? name : name.substr(last + 1);
    if (absolute || first != last) {
        places.directories.push_back(name);
        for (const std::string& dir : dataDirs) places.directories.push_back(JoinPath(dir, base));
        if (!base.empty()) {
            places.packages.push_back(name + ".dat");
            for (const std::string& dir : dataDirs) places.packages.push_back(JoinPath(dir, base) + ".dat");
        }
    } else {
        const size_t dash = name.find('-');
        const std::string package = dash == std::string::npos ? name : name.substr(0, dash);
        const std::string tree = dash == std::string::npos ? std::string() : name.substr(dash + 1);
        const std::string item = tree.empty() ? package : JoinPath(package, tree);
        if (first != std::string::npos) places.directories.push_back(JoinPath(name.substr(0, last), item));
        for (const std::string& dir : dataDirs) places.directories.push_back(JoinPath(dir, item));
        if (first != std::string::npos && !base.empty()) {
            places.packages.push_back(name + ".dat");
            for (const std::string& dir : dataDirs) places.packages.push_back(JoinPath(dir, base) + ".dat");
        } else if (first == std::string::npos && !package.empty()) {
            for (const std::string& dir : dataDirs) places.packages.push_back(JoinPath(dir, package) + ".dat");
        }
    }
    for (std::vector<std::string>* list : {&places.directories, &places.packages}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return places;
}

// The files ICU opens by name for a bundle opened for locale (null: the
// default one): the pool bundle, the root bundle, and those of the locale
// and of the default locale and of their parents. Only these are found in
// a directory that cannot be listed.
std::vector<std::string> NamesOpenedDirectly(const char* locale) {
    std::vector<std::string> names{"pool.res", "root.res"};
    auto withParents = [&](std::string name) {
        while (!name.empty()) {
            names.push_back(name + ".res");
            const size_t cut = name.rfind('_');
            if (cut == std::string::npos) break;
            name.resize(cut);
        }
    };
    if (locale != nullptr) {
        withParents(locale);
        char base[ULOC_FULLNAME_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uloc_getBaseName(locale, base, sizeof base, &status);
        if (U_SUCCESS(status) && length < static_cast<int32_t>(sizeof base)) withParents(std::string(base, length));
    }
    withParents(uloc_getDefault());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Every place ICU may read for the name, and for the packages the aliases
// found there lead to, each package once however the aliases loop.
bool LookAtFiles(const char* bundleName, const char* locale, Watched* watched) {
    const std::vector<std::string> byName = NamesOpenedDirectly(locale);
    std::vector<std::string> pending{bundleName};
    std::set<std::string> visited;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (IsIcuDataName(name.c_str()) || !visited.insert(name).second) continue;
        const Places places = PlacesOf(name);
        Packages packages;
        for (const std::string& dir : places.directories)
            if (!DirectorySound(dir, byName, &packages, watched)) return false;
        for (const std::string& package : places.packages)
            if (!PackageFileSound(package, &packages, watched)) return false;
        for (std::string& package : packages)
            if (visited.count(package) == 0) pending.push_back(std::move(package));
    }
    return true;
}

// Verdicts by bundle name (and ICU's data directories), with what was
// looked at to reach them: a name is looked at whole again only when one
// of those paths changed, so a message costs a few file-status calls.
struct NameVerdict {
    Watched watched;
    bool sound = false;
};
std::map<std::string, NameVerdict> g_names;  // under g_checkedLock

void ForgetCheckedNames() { g_names.clear(); }

bool FilesSoundOrThrow(const char* bundleName, const char* locale) {
    if (bundleName == nullptr) return true;
    const char* dataDirectory = u_getDataDirectory();
    std::string key(bundleName);
    key.push_back('\0');
    key += dataDirectory != nullptr ? dataDirectory : "";
    key.push_back('\0');
    key += locale != nullptr ? locale : uloc_getDefault();
    {
        NameVerdict known;
        {
            std::lock_guard<std::mutex> hold(g_checkedLock);
            auto it = g_names.find(key);
            if (it != g_names.end()) known = it->second;
        }
        bool same = !known.watched.empty();
        for (const auto& [path, id] : known.watched)
            if (!(same = Now(path) == id)) break;
        if (same) return known.sound;
    }
    Watched watched;
    const bool sound = LookAtFiles(bundleName, locale, &watched);
    std::lock_guard<std::mutex> hold(g_checkedLock);
    if (g_names.size() >= kMaxChecked) g_names.clear();
    g_names[key] = NameVerdict{std::move(watched), sound};
    return sound;
}

}  // namespace

bool JqtBundleDataSound(const uint8_t* bytes, size_t size, const JqtBundlePool* pool, JqtBundlePool* asPool) {
    try {
        return DataSound(bytes, size, pool, asPool);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool JqtBundlePackageSound(const uint8_t* bytes, size_t size) {
    try {
        return PackageSound(bytes, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool JqtBundleFilesSound(const char* bundleName, const char* locale) {
    return FilesSoundOrThrow(bundleName, locale);
}

}  // namespace fyrccl
