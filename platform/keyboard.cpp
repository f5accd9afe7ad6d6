#include "platform/keyboard.h"

namespace qv::platform {

bool KeyboardBuffer::push(uint16_t key) {
    if (count_ == CAPACITY) return false;
    keys_[(head_ + count_) % CAPACITY] = key;
    ++count_;
    return true;
}

std::optional<uint16_t> KeyboardBuffer::peek() const {
    if (count_ == 0) return std::nullopt;
    return keys_[head_];
}

std::optional<uint16_t> KeyboardBuffer::pop() {
    auto key = peek();
    if (key) {
        head_ = (head_ + 1) % CAPACITY;
        --count_;
    }
    return key;
}

}  // namespace qv::platform
