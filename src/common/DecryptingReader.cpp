/*
 * Serves random reads of an encrypted backup file's plain bytes by decrypting fixed-size runs on
 * demand. open stats the file and decrypts only its last block, to learn the padding and the plain
 * size and report what is wrong. It then builds a reader. readAt splits a request into runs.
 * copyRun asks the process-wide RunStore for a kept run. Otherwise decrypt reopens the file, reads
 * the run plus the cipher block before it, and decrypts it. Decrypted runs of all readers share
 * one least-recently-used store keyed by reader number and run index, bounded in bytes. A reader's
 * runs are wiped from it when the reader is destroyed.
 */
#include "common/DecryptingReader.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The AES block size; every offset and length handed to Decrypt is a multiple of it.
constexpr std::size_t kBlock = 16;

// Reads exactly length bytes at offset; false on a failure or a short read.
bool ReadExactly(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t length, int* error = nullptr) {
    std::size_t done = 0;
    while (done < length) {
        // pread leaves the descriptor's own offset alone, and a short read is carried on from
        // where it stopped rather than taken as the end.
        const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return means the file ended before length bytes came; errno says nothing
            // then, so EIO is reported.
            if (error) *error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Decrypts whole blocks with the IV given; false when the cipher fails.
bool Decrypt(const SecretBytes& key, const std::uint8_t* iv, const std::uint8_t* cipher, std::size_t length,
             std::uint8_t* plain) {
    // A fresh context per call, freed on every way out by the unique_ptr. Padding is switched off
    // because callers pass whole blocks and judge padding themselves. The result counts only when
    // every byte came out.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int produced = 0;
    return ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_DecryptUpdate(ctx.get(), plain, &produced, cipher, static_cast<int>(length)) == 1 &&
           static_cast<std::size_t>(produced) == length;
}

// The decrypted runs of every reader, the least recently used first to go once they hold more
// than DecryptingReader::kCachedBytes. A run's bytes are wiped when it goes.
class RunStore {
public:
    static RunStore& shared() {
        static RunStore* store = new RunStore;  // never destroyed: readers may outlive statics
        return *store;
    }

    // Copies [within, within + take) of the run, if kept.
    bool copy(std::uint64_t reader, std::uint64_t index, std::size_t within, std::size_t take, std::uint8_t* out) {
        std::lock_guard lock(mutex_);
        const auto found = where_.find(Key{reader, index});
        if (found == where_.end()) return false;
        const auto it = found->second;
        // A range past the kept bytes is refused rather than read beyond them.
        if (within + take > it->length) return false;
        std::memcpy(out, it->plain.get() + within, take);
        // Moving a hit to the front keeps runs_ in use order, so eviction from the back drops the
        // least recently used run.
        if (it != runs_.begin()) runs_.splice(runs_.begin(), runs_, it);
        return true;
    }

    // Keeps a copy of the run's plain bytes. The memory of the runs that go is wiped and used
    // again (a scan decrypts runs by the hundred thousand: the heap is spared the churn).
    void put(std::uint64_t reader, std::uint64_t index, const std::uint8_t* plain, std::size_t length) {
        std::lock_guard lock(mutex_);
        // A run already kept is left as it is, so a key never has two entries.
        if (where_.contains(Key{reader, index})) return;
        std::unique_ptr<std::uint8_t[]> room;
        // Once one more run would pass the bound, the least recently used run is evicted, and its
        // wiped buffer becomes this run's room. Otherwise a spare buffer or a new one is taken.
        // One run leaves per run added, so bytes_ stays at or below bound_ while the bound is
        // unchanged.
        if (bytes_ + DecryptingReader::kRunBytes > bound_ && !runs_.empty()) {
            where_.erase(runs_.back().key);
            room = std::move(runs_.back().plain);
            runs_.pop_back();
            // Every run counts as kRunBytes whatever its length, matching the buffer it occupies.
            bytes_ -= DecryptingReader::kRunBytes;
            OPENSSL_cleanse(room.get(), DecryptingReader::kRunBytes);
        } else if (!spare_.empty()) {
            room = std::move(spare_.back());
            spare_.pop_back();
        } else {
            room.reset(new std::uint8_t[DecryptingReader::kRunBytes]);
        }
        // With a bound smaller than one run nothing can be kept, so the buffer joins the spares
        // instead.
        if (DecryptingReader::kRunBytes > bound_) {
            spare_.push_back(std::move(room));
            return;
        }
        // Only length bytes are copied. For a short last run the rest of the buffer keeps whatever
        // it held, and copy never reads past length.
        std::memcpy(room.get(), plain, length);
        runs_.push_front(Run{Key{reader, index}, length, std::move(room)});
        where_.emplace(Key{reader, index}, runs_.begin());
        bytes_ += DecryptingReader::kRunBytes;
    }

    // Wipes and forgets the runs of a reader that goes.
    void drop(std::uint64_t reader) {
        // Buffers beyond the kSpareRuns kept for reuse gather here and are freed when the function
        // returns, after the lock is released.
        std::vector<std::unique_ptr<std::uint8_t[]>> gone;
        {
            std::lock_guard lock(mutex_);
            for (auto it = runs_.begin(); it != runs_.end();) {
                if (it->key.reader != reader) {
                    ++it;
                    continue;
                }
                where_.erase(it->key);
                // Wiped before it is kept as a spare or freed, so no plain bytes of the reader
                // survive it.
                OPENSSL_cleanse(it->plain.get(), DecryptingReader::kRunBytes);
                if (spare_.size() < kSpareRuns)
                    spare_.push_back(std::move(it->plain));
                else
                    gone.push_back(std::move(it->plain));
                it = runs_.erase(it);
                bytes_ -= DecryptingReader::kRunBytes;
            }
        }
    }

    std::size_t bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

    std::size_t bound() {
        std::lock_guard lock(mutex_);
        return bound_;
    }

    void setBound(std::size_t bytes) {
        // Lowering the bound evicts from the least recently used end until the total fits. Evicted
        // buffers are wiped and then freed after the lock is let go, not kept as spares.
        std::vector<std::unique_ptr<std::uint8_t[]>> gone;
        {
            std::lock_guard lock(mutex_);
            bound_ = bytes;
            while (bytes_ > bound_ && !runs_.empty()) {
                where_.erase(runs_.back().key);
                OPENSSL_cleanse(runs_.back().plain.get(), DecryptingReader::kRunBytes);
                gone.push_back(std::move(runs_.back().plain));
                runs_.pop_back();
                bytes_ -= DecryptingReader::kRunBytes;
            }
        }
    }

private:
    struct Key {
        std::uint64_t reader = 0;
        std::uint64_t index = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            // Combines reader number and run index into one hashed value.
            return std::hash<std::uint64_t>()(key.reader * 0x9E3779B97F4A7C15ull ^ key.index);
        }
    };
    struct Run {
        Key key;
        std::size_t length = 0;
        std::unique_ptr<std::uint8_t[]> plain;
    };
    std::mutex mutex_;
    // Most recently used first.
    std::list<Run> runs_;
    // Maps a key to its run in runs_. List iterators stay valid when runs are spliced or others
    // erased, so these entries need no update on reordering.
    std::unordered_map<Key, std::list<Run>::iterator, KeyHash> where_;
    // Sum over kept runs of kRunBytes each.
    std::size_t bytes_ = 0;
    std::size_t bound_ = DecryptingReader::kCachedBytes;
    // Wiped memory of runs that went, to be used again.
    static constexpr std::size_t kSpareRuns = 1024;
    std::vector<std::unique_ptr<std::uint8_t[]>> spare_;
};

// Reader numbers start at 1 and are not reused within a process. The atomic increment gives
// readers opened on different threads distinct numbers.
std::atomic<std::uint64_t> gNextReader{1};

}  // namespace

std::size_t DecryptingReader::CachedBytes() {
    return RunStore::shared().bytes();
}

std::size_t DecryptingReader::CacheBound() {
    return RunStore::shared().bound();
}

// Applies to all readers at once, evicting right away down to the new bound.
void DecryptingReader::SetCacheBound(std::size_t bytes) {
    RunStore::shared().setBound(bytes);
}

DecryptingReader::Opened DecryptingReader::open(const std::string& encryptedPath, SecretBytes key,
                                                std::optional<std::uint64_t> listedSize,
                                                BackupDecryption::Padding padding) {
    namespace Decryption = BackupDecryption;
    Opened opened;
    // Every early return carries a null reader and a read failure. A key of the wrong size fails
    // with error number 0, as no system call failed.
    opened.result.status = Decryption::ReadFailure(0);
    if (key.size() != BackupKeyBag::kKeyBytes) return opened;
    // Opened only for these checks and closed before returning; the reader opens the file again
    // for each read.
    const int fd = ::open(encryptedPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        opened.result.status = Decryption::ReadFailure(errno);
        return opened;
    }
    struct stat info {};
    // Anything but a regular file, such as a folder or a FIFO, is refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        opened.result.status = Decryption::ReadFailure(errno != 0 ? errno : EINVAL);
        ::close(fd);
        return opened;
    }
    const std::uint64_t length = static_cast<std::uint64_t>(info.st_size);
    // The whole blocks: a 4100-byte file gives 4096, and a part block at its end is never
    // decrypted.
    const std::uint64_t whole = length / kBlock * kBlock;
    std::uint64_t plain = whole;
    Status status;
    // An empty or part-block file is reported cut short but still gets a reader over its whole
    // blocks, with its plain size equal to them.
    if (length == 0 || whole != length) {
        status = Decryption::CutShort();
    } else {
        // The last block, with the one before as its IV.
        std::uint8_t cipher[2 * kBlock] = {};
        // For a one-block file only that block is read, and it decrypts with the zero IV, as the
        // file's first block always does.
        const std::uint64_t from = whole >= 2 * kBlock ? whole - 2 * kBlock : 0;
        const std::size_t got = static_cast<std::size_t>(whole - from);
        std::uint8_t last[kBlock];
        const std::uint8_t zero[kBlock] = {};
        int error = 0;
        if (!ReadExactly(fd, from, cipher, got, &error) ||
            !Decrypt(key, got == 2 * kBlock ? cipher : zero, cipher + got - kBlock, kBlock, last)) {
            ::close(fd);
            opened.result.status = Decryption::ReadFailure(error);
            return opened;
        }
        // WholeBlocks: a last block of sixteen bytes all equal to 16 is a full pad block and is
        // dropped; any other last block is data. Checked: the last byte n must lie in 1-16 and the
        // last n bytes must all equal n, so a block ending 03 03 03 gives whole - 3. Otherwise the
        // padding is reported wrong and plain stays whole.
        if (padding == BackupDecryption::Padding::WholeBlocks) {
            if (std::all_of(std::begin(last), std::end(last), [](std::uint8_t b) { return b == kBlock; }))
                plain = whole - kBlock;
        } else {
            const std::uint8_t pad = last[kBlock - 1];
            bool padded = pad >= 1 && pad <= kBlock;
            for (std::size_t i = kBlock - (padded ? pad : 0); padded && i < kBlock; ++i) padded = last[i] == pad;
            if (padded) plain = whole - pad;
            else status = Decryption::WrongPadding();
        }
        // The last plain block is wiped from the stack before it is left.
        OPENSSL_cleanse(last, sizeof last);
        // A listed size differing from the padded size is reported only when the padding itself
        // was fine, so one fault is reported at a time.
        if (status.ok() && listedSize && *listedSize != plain) status = Decryption::SizeNotListed();
    }
    // The list's size where the file holds that much: bytes past it are none of the file's.
    const std::uint64_t size = listedSize ? std::min(*listedSize, plain) : plain;
    ::close(fd);
    opened.result.status = std::move(status);
    // The reported written size and the reader's size are the same clamped value. For example, a
    // listed 5000 over 4090 decryptable bytes gives 4090.
    opened.result.written = size;
    // The reader is built even when status is not ok, so what can be decrypted stays readable. The
    // constructor is private, hence reset with new.
    opened.reader.reset(new DecryptingReader(encryptedPath, std::move(key), whole, size));
    return opened;
}

DecryptingReader::DecryptingReader(std::string path, SecretBytes key, std::uint64_t cipherBytes, std::uint64_t size)
    : path_(std::move(path)), key_(std::move(key)), cipherBytes_(cipherBytes), size_(size), id_(gNextReader++) {}

DecryptingReader::~DecryptingReader() {
    RunStore::shared().drop(id_);
}

bool DecryptingReader::decrypt(std::uint64_t begin, std::size_t length, std::uint8_t* out) const {
    // begin is a whole-block offset and length whole blocks. More than one run at once is refused,
    // as the stack buffer holds one run plus its IV.
    if (length == 0) return true;
    if (length > kRunBytes) return false;
    // The cipher block before the first one read is its IV (zeros before the file's first). The
    // cipher text is no secret: its room is neither cleared nor wiped.
    std::uint8_t cipher[kRunBytes + kBlock];
    // The read starts one block early so the previous cipher block lands in cipher[0, kBlock) as
    // the IV. For begin 8192 and length 4096 it reads 4112 bytes from 8176. At the file's start
    // those bytes are zeroed and the data is read after them.
    const std::uint64_t from = begin >= kBlock ? begin - kBlock : 0;
    if (begin < kBlock) std::memset(cipher, 0, kBlock);
    std::uint8_t* data = cipher + (begin >= kBlock ? 0 : kBlock);
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadExactly(fd, from, data, static_cast<std::size_t>(begin + length - from));
    ::close(fd);
    return read && Decrypt(key_, cipher, cipher + kBlock, length, out);
}

bool DecryptingReader::copyRun(std::uint64_t index, std::size_t within, std::size_t take, std::uint8_t* out) const {
    RunStore& store = RunStore::shared();
    if (store.copy(id_, index, within, take, out)) return true;
    // The run's cipher span. With cipherBytes_ 10000, index 2 gives begin 8192 and length 1808, a
    // partial last run.
    const std::uint64_t begin = index * kRunBytes;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kRunBytes, cipherBytes_ - begin));
    // On the stack, and wiped before it is left.
    std::uint8_t plain[kRunBytes];
    const bool decrypted = decrypt(begin, length, plain);
    if (decrypted) {
        // The caller's slice is copied first; then the whole run goes to the store, which keeps
        // its own copy.
        std::memcpy(out, plain + within, take);
        store.put(id_, index, plain, length);
    }
    OPENSSL_cleanse(plain, sizeof plain);
    return decrypted;
}

std::int64_t DecryptingReader::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const {
    // Reads at or past the end give 0. A read is clamped to size_, which never exceeds
    // cipherBytes_, so every run touched lies inside the file's whole blocks and within stays
    // below runLength.
    if (offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t at = offset + done;
        const std::uint64_t index = at / kRunBytes;
        const std::uint64_t runBegin = index * kRunBytes;
        const std::size_t within = static_cast<std::size_t>(at - runBegin);
        const std::size_t runLength =
            static_cast<std::size_t>(std::min<std::uint64_t>(kRunBytes, cipherBytes_ - runBegin));
        // Each pass takes what is left of the current run. Offset 4000 with length 200 takes 96
        // bytes from run 0 at 4000, then 104 from run 1 at 0.
        const std::size_t take = std::min(length - done, runLength - within);
        // A run that cannot be read ends the read: the bytes already copied are returned, or -1
        // when none were.
        if (!copyRun(index, within, take, buffer + done)) return done > 0 ? static_cast<std::int64_t>(done) : -1;
        done += take;
    }
    return static_cast<std::int64_t>(done);
}
