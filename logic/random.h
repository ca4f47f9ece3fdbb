// Where the asking order's chance comes from. Tests script it.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace velumar {

class Random {
public:
    virtual ~Random() = default;
    virtual void Seed(double clockValue) = 0;
    // Uniform in [0, 1); never 1.0.
    virtual float Next() = 0;
};

// 32 random bits as a float in [0, 1): their top 24 bits, one float step of
// [0, 1) each, so that the largest input is just below 1, never 1.0.
float UnitFromBits(uint32_t bits);

class StdRandom final : public Random {
public:
    void Seed(double clockValue) override;
    float Next() override;

private:
    std::mt19937 engine_;
};

// The asking order of `count` questions: 0-based file indexes, drawn by
// rejection (a candidate already drawn is drawn again). A generator that
// still has not named every question after 100 000 draws a question gets
// the rest in file order.
std::vector<int> DrawOrder(int count, Random& random);

}  // namespace velumar
