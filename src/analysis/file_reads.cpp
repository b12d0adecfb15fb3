/*
 * Reads that keep going until the requested bytes are in, the file ends, or a read fails, retrying
 * any read interrupted by a signal. read_fully reads from the descriptor's current position and
 * pread_fully from a fixed offset; both go through read_until_done. Two test hooks are kept in
 * shared globals and checked on every read: a damage offset past which reads fail with EIO, and a
 * one-shot hook run by the first read that reaches a set byte. The hook is swapped out under a
 * mutex, so exactly one reader runs it.
 */
#include "analysis/file_reads.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace analysis {

namespace {

std::atomic<std::int64_t> g_fail_reads_from{-1};
std::atomic<std::int64_t> g_hold_read_at{-1};
std::mutex g_hold_mutex;
std::function<void()> g_hold_hook;

// A test's stalling disk: the first read that reaches its byte runs its hook first.
void hold_if_reached(off_t position, std::size_t want) {
    const std::int64_t at = g_hold_read_at.load();
    // A read ends before `at` when position + want <= at. With at = 100, a 100-byte read from 0
    // passes untouched, while a 101-byte read reaches it.
    if (at < 0 || position + static_cast<std::int64_t>(want) <= at) {
        return;
    }
    std::function<void()> hook;
    {
        std::lock_guard lock(g_hold_mutex);
        // Taking the hook and clearing the offset together means a second thread that also passed
        // the check finds no hook. The hook then runs after the lock is released.
        hook = std::exchange(g_hold_hook, nullptr);
        g_hold_read_at = -1;
    }
    if (hook) {
        hook();
    }
}

// What a test's damaged disk lets a read of `want` bytes at `position` have: up to the damage,
// then nothing but the error. False for the error.
bool read_allowed(std::int64_t damage, off_t position, std::size_t& want) {
    if (position + static_cast<std::int64_t>(want) <= damage) {
        return true;
    }
    if (position >= damage) {
        errno = EIO;
        return false;
    }
    // The read is shortened to end at the damage. With damage 100, position 90 and want 20, want
    // becomes 10, and the next read, at 100, fails.
    want = static_cast<std::size_t>(damage - position);
    return true;
}

template <class Read>
long read_until_done(std::uint8_t* into, std::size_t count, Read&& read_at) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = read_at(into + done, count - done, done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        // A zero-byte read is the file's end, so the result is then shorter than count.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

}  // namespace

long read_fully(int fd, std::uint8_t* into, std::size_t count) {
    return read_until_done(into, count, [fd](std::uint8_t* at, std::size_t n, std::size_t) {
        // lseek is called only while a hook is set, so plain reads cost no extra call.
        if (g_hold_read_at.load() >= 0) {
            hold_if_reached(::lseek(fd, 0, SEEK_CUR), n);
        }
        const std::int64_t damage = g_fail_reads_from.load();
        if (damage >= 0 && !read_allowed(damage, ::lseek(fd, 0, SEEK_CUR), n)) {
            return ssize_t{-1};
        }
        return ::read(fd, at, n);
    });
}

long pread_fully(int fd, std::uint8_t* into, std::size_t count, off_t offset) {
    return read_until_done(into, count,
                           [fd, offset](std::uint8_t* at, std::size_t n, std::size_t done) {
                               // The position is worked out from `done`, because pread leaves the
                               // descriptor's position unmoved.
                               const off_t position = offset + static_cast<off_t>(done);
                               hold_if_reached(position, n);
                               const std::int64_t damage = g_fail_reads_from.load();
                               if (damage >= 0 && !read_allowed(damage, position, n)) {
                                   return ssize_t{-1};
                               }
                               return ::pread(fd, at, n, position);
                           });
}

namespace file_reads_detail {

void fail_reads_from(std::int64_t offset) {
    g_fail_reads_from = offset;
}

void hold_read_at(std::int64_t offset, std::function<void()> hook) {
    std::lock_guard lock(g_hold_mutex);
    g_hold_hook = std::move(hook);
    g_hold_read_at = offset;
}

}  // namespace file_reads_detail

}  // namespace analysis
