#include "printer/printer_claim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"
#include "printer/protocol_state.h"

namespace {

// Every change of ownership is made under this lock, so that a claim that waits for a brief
// owner sees the owner and its kind together. g_printer_idle and the owner are atomics besides:
// the look at the idle flag and owns() need no lock.
std::mutex g_claim_mutex;
// Signalled at every give-back.
std::condition_variable g_printer_given_back;
// The ticket of the claim that owns the printer, 0 while nobody does. It tells owners apart,
// where g_printer_idle only says whether anybody owns the printer.
std::atomic<std::uint64_t> g_printer_owner{0};
std::atomic<std::uint64_t> g_last_ticket{0};
// Whether the owner took the printer briefly (under the lock).
bool g_owner_brief = false;
int g_waiting_for_brief = 0;

}  // namespace

PrinterClaim::~PrinterClaim() {
    give_back();
}

void PrinterClaim::become_owner(bool brief) {
    ticket_ = g_last_ticket.fetch_add(1) + 1;
    g_printer_owner = ticket_;
    g_owner_brief = brief;
}

bool PrinterClaim::take_free(bool brief) {
    if (owns()) {
        return true;
    }
    std::lock_guard lock(g_claim_mutex);
    int idle = 1;
    if (!g_printer_idle.compare_exchange_strong(idle, 0)) {
        return false;
    }
    // Nobody else can take the printer between the two steps: it already reads busy.
    become_owner(brief);
    return true;
}

bool PrinterClaim::take() {
    return take_free(false);
}

bool PrinterClaim::take_briefly() {
    return take_free(true);
}

bool PrinterClaim::take_waiting_for_brief(std::uint32_t bound_ms) {
    if (owns()) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::microseconds(platform::real_microseconds(bound_ms));
    std::unique_lock lock(g_claim_mutex);
    for (;;) {
        int idle = 1;
        if (g_printer_idle.compare_exchange_strong(idle, 0)) {
            become_owner(false);
            return true;
        }
        if (!g_owner_brief) {
            return false;  // real printer work has it
        }
        ++g_waiting_for_brief;
        const bool given_back =
            g_printer_given_back.wait_until(lock, deadline) == std::cv_status::no_timeout;
        --g_waiting_for_brief;
        if (!given_back && g_printer_idle == 0 && g_owner_brief) {
            // A brief command that did not end in time is a printer that does not answer it:
            // the work that waited goes ahead rather than be refused for it. The printer stays
            // busy throughout; only its owner changes.
            become_owner(false);
            return true;
        }
    }
}

bool PrinterClaim::owns() const {
    return ticket_ != 0 && g_printer_owner == ticket_ && g_printer_idle == 0;
}

void PrinterClaim::give_back() {
    const std::uint64_t mine = ticket_;
    ticket_ = 0;
    if (mine == 0) {
        return;
    }
    {
        std::lock_guard lock(g_claim_mutex);
        // The owner is cleared before the printer reads free, so that a claim taken after this
        // one can never be cleared by it.
        if (g_printer_owner != mine) {
            return;
        }
        g_printer_owner = 0;
        g_owner_brief = false;
        g_printer_idle = 1;
    }
    g_printer_given_back.notify_all();
}

int PrinterClaim::waiting_for_brief() {
    std::lock_guard lock(g_claim_mutex);
    return g_waiting_for_brief;
}
