#pragma once

#include <cstdint>

// Ownership of the printer. g_printer_idle is 1 while nobody owns it; every piece of printer
// work (a job, a maintenance operation, the print loop's heartbeat) owns it through a claim for
// as long as it drives the printer and its shared frame, status byte, transfer buffer and pass
// flags. A claim takes the printer only when it is free (1 to 0 in one step) and gives it back
// at most once, and only while it still owns it: a give-back that comes late, after another
// owner took it, changes nothing.
class PrinterClaim {
  public:
    PrinterClaim() = default;
    // Gives the printer back when this claim still owns it.
    ~PrinterClaim();
    PrinterClaim(const PrinterClaim&) = delete;
    PrinterClaim& operator=(const PrinterClaim&) = delete;

    // True when this claim owns the printer afterwards: it was free and is now this claim's,
    // or this claim held it already. False while other work owns it.
    bool take();
    // take() for one command that ends within a transfer's time and touches nothing shared
    // but the printer itself (the idle heartbeat, which sends from a frame of its own): a
    // claim that waits for the printer lets it finish, and takes the printer from it when it
    // does not finish in time.
    bool take_briefly();
    // take() that is refused only by real printer work: while a brief claim holds the printer,
    // it waits for its give-back, at most bound_ms (program time), and then takes the printer
    // from it; its late give-back then changes nothing.
    bool take_waiting_for_brief(std::uint32_t bound_ms);
    // True while the printer is this claim's.
    bool owns() const;
    // Frees the printer, only when this claim still owns it; a second call does nothing.
    void give_back();

    // Claims waiting now in take_waiting_for_brief for a brief claim to give the printer back.
    static int waiting_for_brief();

  private:
    // Takes the printer when it is free, marked brief or not.
    bool take_free(bool brief);
    // Makes this claim the owner, with a ticket of its own.
    void become_owner(bool brief);

    // The number of this claim's taking; 0 when it has none.
    std::uint64_t ticket_ = 0;
};
