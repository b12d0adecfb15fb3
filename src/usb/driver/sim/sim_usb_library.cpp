/*
 * Stands in for the USB library in tests. Printers added with add_printer appear in devices() and
 * can be opened, claimed, sent transfers, unplugged, replugged or made to refuse. submit only
 * queues a Flight. handle_events picks the next flight that can end through ready_locked, runs it
 * against the printer model in perform, and calls the transfer's callback, both with the lock
 * released. One mutex guards all state, and changed_ wakes waiters when a test switch flips or a
 * flight is queued or cancelled. breaches_ counts misuse a driver must avoid, such as freeing or
 * resubmitting a transfer in flight.
 */
#include "usb/driver/sim/sim_usb_library.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clock.h"
#include "usb/descriptors.h"
#include "usb/transfer_header.h"

namespace usb::sim {

using libusb::Result;
using libusb::TransferStatus;
using libusb::TransferType;

namespace {

// In the USB standard, request type 0x80 is a standard device-to-host request, and request 6 is
// GET_DESCRIPTOR.
constexpr std::uint8_t kGetDescriptorRequestType = 0x80;
constexpr std::uint8_t kGetDescriptor = 6;
// The longest real wait of handle_events without a look at what is due.
constexpr std::int64_t kLongestWaitUs = 20'000;
// The longest real wait for a wake to land where a test asked it to.
constexpr std::chrono::seconds kWakeBound{30};

// Set while a callback of this library runs on the thread.
thread_local bool in_callback = false;

std::uint64_t nanoseconds_since(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

}  // namespace

// Destroying a transfer that is still in flight counts a breach and drops its flight, so
// handle_events never reaches the freed transfer.
struct SimUsbLibrary::SimTransfer : libusb::Transfer {
    SimUsbLibrary* library = nullptr;
    bool in_flight = false;  // guarded by the library's lock

    ~SimTransfer() override {
        std::lock_guard lock(library->mutex_);
        if (in_flight) {
            ++library->breaches_;
            library->flights_.remove_if([this](const Flight& f) { return f.transfer == this; });
        }
    }
};

// generation is the device's generation when the handle was opened. After an unplug it no longer
// matches, so the handle's calls answer NoDevice and its destructor leaves later handles' claims
// alone.
struct SimUsbLibrary::SimHandle : libusb::LibHandle {
    SimUsbLibrary* library = nullptr;
    Device* device = nullptr;
    std::uint32_t generation = 0;
    std::vector<std::uint8_t> claimed;

    // Each flight still queued on this handle counts a breach.
    ~SimHandle() override {
        std::lock_guard lock(library->mutex_);
        --library->open_handles_;
        for (const Flight& flight : library->flights_) {
            if (flight.transfer->handle == this) {
                ++library->breaches_;
            }
        }
        if (generation == device->generation_) {
            for (const std::uint8_t number : claimed) {
                device->claimed_[number] = false;
            }
        }
    }
};

SimUsbLibrary::Device::Device(SimUsbLibrary& library, const PrinterSpec& spec, std::uint8_t bus,
                              std::vector<std::uint8_t> ports, std::shared_ptr<PrinterModel> model)
    : library_(library),
      spec_(spec),
      tables_(DescriptorTables::build(spec)),
      bus_(bus),
      ports_(std::move(ports)),
      model_(std::move(model)) {}

void SimUsbLibrary::Device::unplug() {
    std::lock_guard lock(library_.mutex_);
    library_.unplug_locked(*this);
}

void SimUsbLibrary::Device::replug() {
    std::lock_guard lock(library_.mutex_);
    library_.replug_locked(*this);
}

// The replug is lazy: it happens at the first replug_due_locked check, in devices() or
// handle_events, once ms have passed. For example, ms 500 at tick 1000 replugs at the first check
// at tick 1500 or later.
void SimUsbLibrary::Device::unplug_for(std::uint32_t ms) {
    std::lock_guard lock(library_.mutex_);
    library_.unplug_locked(*this);
    replug_pending_ = true;
    replug_at_ = platform::tick_count() + ms;
}

std::shared_ptr<PrinterModel> SimUsbLibrary::Device::model() const {
    return model_;
}

std::uint8_t SimUsbLibrary::Device::address() const {
    std::lock_guard lock(library_.mutex_);
    return address_;
}

void SimUsbLibrary::Device::refuse_open(Result result) {
    std::lock_guard lock(library_.mutex_);
    open_result_ = result;
}

void SimUsbLibrary::Device::halt_endpoint(std::uint8_t address) {
    std::lock_guard lock(library_.mutex_);
    halted_[address] = true;
}

// Clears the in-flight mark of every queued transfer and drops the queue; no callback is made for
// them.
SimUsbLibrary::~SimUsbLibrary() {
    std::lock_guard lock(mutex_);
    for (const Flight& flight : flights_) {
        flight.transfer->in_flight = false;
    }
    flights_.clear();
}

// Without a model, a RecordingModel answers. Address and identity come from counters, so every
// added printer gets new ones.
std::shared_ptr<SimUsbLibrary::Device> SimUsbLibrary::add_printer(
    const PrinterSpec& spec, std::uint8_t bus, std::vector<std::uint8_t> ports,
    std::shared_ptr<PrinterModel> model) {
    if (model == nullptr) {
        model = std::make_shared<RecordingModel>();
    }
    std::shared_ptr<Device> device(
        new Device(*this, spec, bus, std::move(ports), std::move(model)));
    std::lock_guard lock(mutex_);
    device->address_ = next_address_++;
    device->identity_ = next_identity_++;
    devices_.push_back(device);
    return device;
}

// Bumping generation_ makes every handle and flight taken before stale. The device's claims and
// halts are wiped, and a departure notice is queued only if hotplug is offered. A second unplug
// changes nothing.
void SimUsbLibrary::unplug_locked(Device& device) {
    if (!device.plugged_) {
        return;
    }
    device.plugged_ = false;
    ++device.generation_;
    device.claimed_ = {};
    device.halted_ = {};
    if (hotplug_offered_) {
        hotplug_events_.push_back({false, device.identity_});
    }
    changed_.notify_all();
}

// Clears a pending timed replug even when the device is already plugged.
void SimUsbLibrary::replug_locked(Device& device) {
    device.replug_pending_ = false;
    if (device.plugged_) {
        return;
    }
    device.plugged_ = true;
    // A device plugged in again gets a new address, as on a real bus, and is another device
    // to the library.
    device.address_ = next_address_++;
    device.identity_ = next_identity_++;
    if (hotplug_offered_) {
        hotplug_events_.push_back({true, device.identity_});
    }
    changed_.notify_all();
}

void SimUsbLibrary::replug_due_locked(std::uint32_t now) {
    for (const auto& device : devices_) {
        // The signed difference keeps the test right across tick wraparound: now 5 and replug_at_
        // 0xFFFFFFFE give 7, so the replug is due.
        if (device->replug_pending_ && static_cast<std::int32_t>(now - device->replug_at_) >= 0) {
            replug_locked(*device);
        }
    }
}

// Each hold keeps one later submitted transfer of that kind queued until its time-out, a cancel or
// an unplug.
void SimUsbLibrary::hold_next(TransferKind kind, int count) {
    std::lock_guard lock(mutex_);
    holds_[static_cast<std::size_t>(kind)] += count;
}

// While set, cancelled flights of a plugged device are not completed; wake_events can lift it.
void SimUsbLibrary::hold_cancels(bool hold) {
    std::lock_guard lock(mutex_);
    hold_cancels_ = hold;
    changed_.notify_all();
}

// Arms wake_events to lift hold_cancels_, and with BetweenHandlings to first wait until
// handle_events parks.
void SimUsbLibrary::release_cancels_at_wake(WakeLands where) {
    std::lock_guard lock(mutex_);
    release_cancels_at_wake_ = true;
    wake_lands_ = where;
}

// While set, clear_halt blocks; clears_waiting reports how many callers are stuck there.
void SimUsbLibrary::hold_clears(bool hold) {
    std::lock_guard lock(mutex_);
    hold_clears_ = hold;
    changed_.notify_all();
}

std::size_t SimUsbLibrary::clears_waiting() const {
    std::lock_guard lock(mutex_);
    return clears_waiting_;
}

void SimUsbLibrary::offer_hotplug(bool offered) {
    std::lock_guard lock(mutex_);
    hotplug_offered_ = offered;
}

void SimUsbLibrary::hold_hotplug(bool hold) {
    std::lock_guard lock(mutex_);
    hold_hotplug_ = hold;
    changed_.notify_all();
}

// While set, cancel answers Io and leaves the flight running.
void SimUsbLibrary::refuse_cancels(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_cancels_ = refuse;
}

// When set, flights of an unplugged device end with NoDevice at once. Otherwise they end only when
// cancelled or timed out.
void SimUsbLibrary::end_transfers_on_unplug(bool end) {
    std::lock_guard lock(mutex_);
    end_on_unplug_ = end;
    changed_.notify_all();
}

void SimUsbLibrary::set_usb_access(bool access) {
    std::lock_guard lock(mutex_);
    usb_access_ = access;
}

std::size_t SimUsbLibrary::transfers_in_flight() const {
    std::lock_guard lock(mutex_);
    return flights_.size();
}

std::size_t SimUsbLibrary::submissions() const {
    std::lock_guard lock(mutex_);
    return submissions_;
}

const std::uint8_t* SimUsbLibrary::last_bulk_buffer() const {
    std::lock_guard lock(mutex_);
    return last_bulk_buffer_;
}

std::size_t SimUsbLibrary::breaches() const {
    std::lock_guard lock(mutex_);
    return breaches_;
}

std::size_t SimUsbLibrary::descriptor_requests(std::uint8_t type) const {
    std::lock_guard lock(mutex_);
    return descriptor_requests_[type];
}

std::size_t SimUsbLibrary::open_handles() const {
    std::lock_guard lock(mutex_);
    return open_handles_;
}

std::size_t SimUsbLibrary::halt_clears() const {
    std::lock_guard lock(mutex_);
    return halt_clears_;
}

std::size_t SimUsbLibrary::hotplug_notices_delivered() const {
    std::lock_guard lock(mutex_);
    return hotplug_delivered_;
}

// Succeeds only as set_usb_access allows; it starts nothing.
bool SimUsbLibrary::init() {
    std::lock_guard lock(mutex_);
    return usb_access_;
}

std::vector<libusb::DeviceEntry> SimUsbLibrary::devices() {
    std::lock_guard lock(mutex_);
    // Due replugs come first, so a timed unplug ends as soon as a listing is asked for.
    replug_due_locked(platform::tick_count());
    std::vector<libusb::DeviceEntry> entries;
    for (const auto& device : devices_) {
        if (!device->plugged_) {
            continue;
        }
        libusb::DeviceEntry entry;
        entry.device = device;
        entry.identity = device->identity_;
        entry.bus = device->bus_;
        entry.ports = device->ports_;
        entry.address = device->address_;
        entry.vendor_id = device->spec_.vendor_id;
        entry.product_id = device->spec_.product_id;
        // Any speed other than Super or High is reported as Full.
        entry.speed = device->spec_.speed == LinkSpeed::Super  ? libusb::Speed::Super
                      : device->spec_.speed == LinkSpeed::High ? libusb::Speed::High
                                                               : libusb::Speed::Full;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result SimUsbLibrary::device_descriptor(libusb::LibDevice& device, std::vector<std::uint8_t>& raw) {
    raw = static_cast<Device&>(device).tables_.device;
    return Result::Ok;
}

// An index beyond the device's configuration tables answers NotFound and leaves raw untouched.
Result SimUsbLibrary::config_descriptor(libusb::LibDevice& device, std::uint8_t index,
                                        std::vector<std::uint8_t>& raw) {
    const auto table =
        static_cast<Device&>(device).tables_.descriptor(kDescriptorConfiguration, index);
    if (!table) {
        return Result::NotFound;
    }
    raw = *table;
    return Result::Ok;
}

// Fails with NoDevice when unplugged, or with the result set by refuse_open. A success counts in
// open_handles_ until the handle is destroyed.
Result SimUsbLibrary::open(libusb::LibDevice& device, std::unique_ptr<libusb::LibHandle>& handle) {
    auto& sim = static_cast<Device&>(device);
    std::lock_guard lock(mutex_);
    if (!sim.plugged_) {
        return Result::NoDevice;
    }
    if (sim.open_result_ != Result::Ok) {
        return sim.open_result_;
    }
    auto opened = std::make_unique<SimHandle>();
    opened->library = this;
    opened->device = &sim;
    opened->generation = sim.generation_;
    ++open_handles_;
    handle = std::move(opened);
    return Result::Ok;
}

Result SimUsbLibrary::claim_interface(libusb::LibHandle& handle, std::uint8_t number) {
    auto& sim = static_cast<SimHandle&>(handle);
    std::lock_guard lock(mutex_);
    if (!sim.device->plugged_ || sim.generation != sim.device->generation_) {
        return Result::NoDevice;
    }
    // A second claim through the same handle succeeds and changes nothing.
    if (std::find(sim.claimed.begin(), sim.claimed.end(), number) != sim.claimed.end()) {
        return Result::Ok;
    }
    if (sim.device->claimed_[number]) {
        return Result::Busy;  // another handle has it, as usbfs answers
    }
    sim.device->claimed_[number] = true;
    sim.claimed.push_back(number);
    return Result::Ok;
}

void SimUsbLibrary::release_interface(libusb::LibHandle& handle, std::uint8_t number) {
    auto& sim = static_cast<SimHandle&>(handle);
    std::lock_guard lock(mutex_);
    const auto found = std::find(sim.claimed.begin(), sim.claimed.end(), number);
    if (found == sim.claimed.end()) {
        return;
    }
    sim.claimed.erase(found);
    // Only a handle of the current generation frees the device's claim: an unplug already wiped
    // the old ones, and a later handle may hold the number now.
    if (sim.generation == sim.device->generation_) {
        sim.device->claimed_[number] = false;
    }
}

// Waits with the lock released while hold_clears_ is set. The plug check comes after the wait, so
// an unplug during it yields NoDevice.
Result SimUsbLibrary::clear_halt(libusb::LibHandle& handle, std::uint8_t endpoint) {
    auto& sim = static_cast<SimHandle&>(handle);
    std::unique_lock lock(mutex_);
    if (in_callback) {
        ++breaches_;  // a request that waits for the device, made where nothing may wait
    }
    ++clears_waiting_;
    changed_.wait(lock, [&] { return !hold_clears_; });
    --clears_waiting_;
    if (!sim.device->plugged_ || sim.generation != sim.device->generation_) {
        return Result::NoDevice;
    }
    sim.device->halted_[endpoint] = false;
    ++halt_clears_;
    return Result::Ok;
}

std::unique_ptr<libusb::Transfer> SimUsbLibrary::new_transfer() {
    auto transfer = std::make_unique<SimTransfer>();
    transfer->library = this;
    return transfer;
}

// Only queues the flight: it completes, fails or times out later in handle_events, never inside
// this call.
Result SimUsbLibrary::submit(libusb::Transfer& transfer) {
    const auto start = std::chrono::steady_clock::now();
    auto& sim = static_cast<SimTransfer&>(transfer);
    auto* handle = static_cast<SimHandle*>(transfer.handle);
    std::lock_guard lock(mutex_);
    // Resubmitting a transfer that is still in flight is a breach and is refused with Busy.
    if (sim.in_flight) {
        ++breaches_;
        return Result::Busy;
    }
    if (!handle->device->plugged_ || handle->generation != handle->device->generation_) {
        return Result::NoDevice;
    }
    ++submissions_;
    Flight flight;
    flight.transfer = &sim;
    flight.device = handle->device;
    flight.generation = handle->generation;
    flight.buffer = transfer.buffer;
    flight.length = transfer.length;
    // A zero timeout_ms never times out; ready_locked ignores due then.
    flight.due = platform::tick_count() + transfer.timeout_ms;
    // Bits 5-6 of bmRequestType equal to 1 mark a class request, and bit 7 set means
    // device-to-host.
    if (transfer.type == TransferType::Control && transfer.length >= libusb::kSetupPacketSize &&
        ((transfer.buffer[0] >> 5) & 3) == 1) {
        int& holds = holds_[static_cast<std::size_t>(
            (transfer.buffer[0] & 0x80) != 0 ? TransferKind::ClassIn : TransferKind::ClassOut)];
        // A hold is used up only while one is left: with holds 2, two class-in transfers are held
        // and the third runs.
        flight.held = holds > 0 && holds-- > 0;
    } else if (transfer.type != TransferType::Control && (transfer.endpoint & 0x80) == 0) {
        last_bulk_buffer_ = transfer.buffer;
        int& holds = holds_[static_cast<std::size_t>(TransferKind::BulkOut)];
        flight.held = holds > 0 && holds-- > 0;
    } else if (transfer.type != TransferType::Control) {
        flight.held = true;  // the printer has nothing to send
    }
    sim.in_flight = true;
    flights_.push_back(flight);
    changed_.notify_all();
    transfer_ns_ += nanoseconds_since(start);
    return Result::Ok;
}

// Only marks the flight; handle_events makes its callback later with Cancelled, or NoDevice if
// unplugged. A flight that is completing, already cancelled or unknown answers NotFound.
Result SimUsbLibrary::cancel(libusb::Transfer& transfer) {
    std::lock_guard lock(mutex_);
    for (Flight& flight : flights_) {
        if (flight.transfer == &transfer) {
            if (flight.completing || flight.cancelled) {
                return Result::NotFound;
            }
            if (refuse_cancels_) {
                return Result::Io;
            }
            flight.cancelled = true;
            changed_.notify_all();
            return Result::Ok;
        }
    }
    return Result::NotFound;
}

// Returns the first flight, in submission order, that can end now, with the status it ends with,
// or end(). The checks go: stale device, cancelled, held, halted endpoint, and otherwise the
// firmware runs it.
std::list<SimUsbLibrary::Flight>::iterator SimUsbLibrary::ready_locked(std::uint32_t now,
                                                                       TransferStatus& status) {
    for (auto it = flights_.begin(); it != flights_.end(); ++it) {
        if (it->completing) {
            continue;
        }
        // For example, due 1000 at now 999 gives -1, so the flight is not timed out yet.
        const bool timed_out =
            it->transfer->timeout_ms > 0 && static_cast<std::int32_t>(now - it->due) >= 0;
        if (!it->device->plugged_ || it->generation != it->device->generation_) {
            // A flight of a departed device waits for end_on_unplug_, a cancel or its time-out,
            // then ends with NoDevice.
            if (end_on_unplug_ || it->cancelled || timed_out) {
                status = TransferStatus::NoDevice;
                return it;
            }
            continue;
        }
        if (it->cancelled) {
            if (hold_cancels_) {
                continue;
            }
            status = TransferStatus::Cancelled;
            return it;
        }
        if (it->held) {
            if (timed_out) {
                status = TransferStatus::TimedOut;
                return it;
            }
            continue;
        }
        // Halts affect only non-control endpoints; control transfers still go on.
        if (it->transfer->type != TransferType::Control &&
            it->device->halted_[it->transfer->endpoint]) {
            status = TransferStatus::Stall;
            return it;
        }
        status = TransferStatus::Completed;  // the firmware's turn
        return it;
    }
    return flights_.end();
}

// Runs outside the lock on a flight already marked completing. It starts from Stall with 0 bytes,
// so an unknown request or a missing descriptor stalls. It returns false only when the model gives
// NoAnswer.
bool SimUsbLibrary::perform(Flight& flight, TransferStatus& status, std::uint32_t& actual) {
    const auto start = std::chrono::steady_clock::now();
    libusb::Transfer& transfer = *flight.transfer;
    Device& device = *flight.device;
    bool answered = true;
    status = TransferStatus::Stall;
    actual = 0;
    if (transfer.type == TransferType::Control) {
        std::uint8_t* setup = transfer.buffer;
        const SetupPacket packet{setup[0], setup[1], read_u16(setup + 2), read_u16(setup + 4),
                                 read_u16(setup + 6)};
        std::uint8_t* data = setup + libusb::kSetupPacketSize;
        // room is the smaller of wLength and the buffer space after the setup packet, so a short
        // buffer caps what the model or a descriptor may write.
        const std::uint32_t room =
            std::min<std::uint32_t>(packet.length, transfer.length - libusb::kSetupPacketSize);
        if (packet.request_type == kGetDescriptorRequestType && packet.request == kGetDescriptor) {
            // By the USB standard, the high byte of wValue is the descriptor type and the low byte
            // its index.
            const auto type = static_cast<std::uint8_t>(packet.value >> 8);
            {
                std::lock_guard lock(mutex_);
                ++descriptor_requests_[type];
            }
            if (const auto table =
                    device.tables_.descriptor(type, static_cast<std::uint8_t>(packet.value))) {
                // A descriptor longer than room is cut to room bytes.
                actual = std::min<std::uint32_t>(room, static_cast<std::uint32_t>(table->size()));
                std::memcpy(data, table->data(), actual);
                status = TransferStatus::Completed;
            }
        } else if (((packet.request_type >> 5) & 3) == 1) {
            const ClassAnswer answer =
                device.model_->class_request(packet, std::span<std::uint8_t>(data, room));
            if (answer.reply == ClassReply::NoAnswer) {
                answered = false;
            } else if (answer.reply == ClassReply::Done) {
                actual = std::min<std::uint32_t>(room, static_cast<std::uint32_t>(answer.length));
                status = TransferStatus::Completed;
            }
        }
    } else {
        // Non-control flights that reach here are bulk OUT, since IN flights stay held; each is
        // taken whole.
        device.model_->bulk_out(transfer.endpoint,
                                std::span<const std::uint8_t>(transfer.buffer, transfer.length));
        actual = transfer.length;
        status = TransferStatus::Completed;
    }
    transfer_ns_ += nanoseconds_since(start);
    return answered;
}

// Each round does due replugs, then one hotplug notice, then one due transfer, and makes every
// callback with the lock released. It returns once something was handled, on a wake, or at the
// deadline. Waits are cut into slices of at most 20 ms, so time-outs and replugs are noticed
// without a notify.
void SimUsbLibrary::handle_events(std::uint32_t timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock lock(mutex_);
    for (bool handled = false;;) {
        const std::uint32_t now = platform::tick_count();
        replug_due_locked(now);
        // Hotplug notices are delivered before any transfer.
        if (!hotplug_events_.empty() && !hold_hotplug_) {
            const Hotplug event = hotplug_events_.front();
            hotplug_events_.pop_front();
            // A notice with no callback set is still counted as delivered.
            if (hotplug_) {
                const HotplugCallback callback = hotplug_;
                lock.unlock();
                in_callback = true;
                callback(event.arrived, event.identity);
                in_callback = false;
                lock.lock();
            }
            ++hotplug_delivered_;
            handled = true;
            continue;
        }
        TransferStatus status = TransferStatus::Completed;
        const auto ready = ready_locked(now, status);
        if (ready != flights_.end()) {
            // completing keeps cancel and other handle_events calls off this flight while the lock
            // is released for perform.
            ready->completing = true;
            const std::uint32_t generation = ready->device->generation_;
            std::uint32_t actual = 0;
            if (status == TransferStatus::Completed) {
                lock.unlock();
                const bool answered = perform(*ready, status, actual);
                lock.lock();
                if (!answered) {
                    // A firmware that stays silent: the transfer waits for its time-out.
                    ready->completing = false;
                    // Now held, the flight waits for its time-out, a cancel or an unplug.
                    ready->held = true;
                    continue;
                }
                // The cable went while the firmware took this transfer: none of it counts.
                if (ready->generation != generation || generation != ready->device->generation_ ||
                    !ready->device->plugged_) {
                    status = TransferStatus::NoDevice;
                    actual = 0;
                }
            }
            SimTransfer* transfer = ready->transfer;
            // A buffer or length changed since submit counts a breach.
            if (transfer->buffer != ready->buffer || transfer->length != ready->length) {
                ++breaches_;
            }
            // Erased and marked not in flight before the callback, so the callback may resubmit
            // the same transfer.
            flights_.erase(ready);
            transfer->in_flight = false;
            transfer->status = status;
            transfer->actual_length = actual;
            lock.unlock();
            in_callback = true;
            transfer->callback(*transfer);
            in_callback = false;
            lock.lock();
            handled = true;
            continue;
        }
        if (!handled && wake_lands_ == WakeLands::BetweenHandlings) {
            // The thread leaves its handling as the wake comes, and handles nothing it made due:
            // the wake lands between two calls. Bounded, so that a wake that never comes fails
            // the test instead of hanging it.
            between_handlings_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, kWakeBound, [this] { return woken_; });
            between_handlings_ = false;
            woken_ = false;
            return;
        }
        // A wake with nothing handled also ends the call, and the wake is used up.
        if (handled || woken_) {
            woken_ = false;
            return;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                    left, std::chrono::microseconds(kLongestWaitUs)));
    }
}

// Sets woken_, which the current or next handle_events uses up. When release_cancels_at_wake is
// armed, it first waits up to 30 s for the event thread to park between handlings. It then lifts
// hold_cancels_, so held cancels turn due exactly at this wake.
void SimUsbLibrary::wake_events() {
    std::unique_lock lock(mutex_);
    if (release_cancels_at_wake_) {
        // The wake waits until the event thread is where the test asked it to land.
        if (wake_lands_ == WakeLands::BetweenHandlings) {
            changed_.wait_for(lock, kWakeBound, [this] { return between_handlings_; });
        }
        wake_lands_ = WakeLands::Anywhere;
        release_cancels_at_wake_ = false;
        hold_cancels_ = false;
    }
    woken_ = true;
    changed_.notify_all();
}

// The ids are not used. It refuses unless offer_hotplug(true) was called, and only one callback is
// kept: a later one replaces it.
bool SimUsbLibrary::watch_hotplug(std::uint16_t, std::uint16_t, HotplugCallback callback) {
    std::lock_guard lock(mutex_);
    if (!hotplug_offered_) {
        return false;
    }
    hotplug_ = std::move(callback);
    return true;
}

}  // namespace usb::sim
