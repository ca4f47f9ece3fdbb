#include "random.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace velumar {

void StdRandom::Seed(double clockValue)
{
    const auto bits = std::bit_cast<uint64_t>(clockValue);
    std::seed_seq seq{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
    engine_.seed(seq);
}

float UnitFromBits(uint32_t bits)
{
    // 24 random bits make every float step of [0, 1) and never 1.0 itself.
    return static_cast<float>(bits >> 8) * (1.0f / 16777216.0f);
}

float StdRandom::Next()
{
    static_assert(std::mt19937::max() == UINT32_MAX);
    return UnitFromBits(static_cast<uint32_t>(engine_()));
}

std::vector<int> DrawOrder(int count, Random& random)
{
    std::vector<int> order;
    order.reserve(static_cast<size_t>(std::max(count, 0)));
    std::vector<bool> taken(static_cast<size_t>(std::max(count, 0)), false);
    // A fair generator needs about count * ln(count) draws (some 520 for 100);
    // one that keeps repeating itself must not hang the program.
    const long long maxDraws = 100'000LL * std::max(count, 1);
    for (long long draws = 0; static_cast<int>(order.size()) < count && draws < maxDraws; ++draws) {
        // Double precision: a candidate past the last question must never appear.
        const int c = std::min(
            static_cast<int>(std::floor(static_cast<double>(random.Next()) * count)), count - 1);
        if (taken[static_cast<size_t>(c)])
            continue;
        taken[static_cast<size_t>(c)] = true;
        order.push_back(c);
    }
    for (int c = 0; static_cast<int>(order.size()) < count; ++c) {
        if (!taken[static_cast<size_t>(c)])
            order.push_back(c);
    }
    return order;
}

}  // namespace velumar
