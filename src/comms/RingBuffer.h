#pragma once

// RingBuffer: a fixed-size byte queue.
//
// A byte queue of fixed capacity. Not locked: its owner guards it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace comms {

template <std::size_t Capacity>
class RingBuffer {
public:
    static constexpr std::size_t kCapacity = Capacity;

    std::size_t Used() const { return used_; }
    std::size_t Free() const { return Capacity - used_; }
    bool Empty() const { return used_ == 0; }
    void Clear() { head_ = used_ = 0; }

    // Appends as many bytes as fit; returns how many did.
    std::size_t Push(const std::uint8_t* bytes, std::size_t count) {
        const std::size_t n = std::min(count, Free());
        for (std::size_t done = 0; done < n;) {
            const std::size_t tail = (head_ + used_) % Capacity;
            const std::size_t piece = std::min(n - done, Capacity - tail);
            std::copy_n(bytes + done, piece, data_.begin() + static_cast<std::ptrdiff_t>(tail));
            used_ += piece;
            done += piece;
        }
        return n;
    }

    std::uint8_t PopFront() {
        const std::uint8_t byte = data_[head_];
        Drop(1);
        return byte;
    }

    // The oldest bytes that lie in one piece (possibly fewer than Used()).
    std::span<const std::uint8_t> FrontPiece() const {
        return {data_.data() + head_, std::min(used_, Capacity - head_)};
    }

    // The free space that lies in one piece after the newest byte.
    std::span<std::uint8_t> BackSpace() {
        const std::size_t tail = (head_ + used_) % Capacity;
        const std::size_t room = tail >= head_ || used_ == 0 ? Capacity - tail : head_ - tail;
        return {data_.data() + tail, std::min(room, Free())};
    }

    // Counts bytes written straight into BackSpace() as queued.
    void Commit(std::size_t count) { used_ += std::min(count, Free()); }

    void Drop(std::size_t count) {
        const std::size_t n = std::min(count, used_);
        head_ = (head_ + n) % Capacity;
        used_ -= n;
        if (used_ == 0) head_ = 0;
    }

private:
    std::array<std::uint8_t, Capacity> data_{};
    std::size_t head_ = 0;
    std::size_t used_ = 0;
};

}  // namespace comms
