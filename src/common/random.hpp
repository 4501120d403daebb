#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "common/result.hpp"

namespace noxar {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills every byte or fails with the system's description.
  virtual Status fill(std::span<std::uint8_t> out) = 0;
};

// getrandom(2).
RandomSource& os_random();

// For tests: a repeatable byte stream from a seed.
class FakeRandom : public RandomSource {
 public:
  explicit FakeRandom(std::uint64_t seed = 1) : state_(seed) {}
  Status fill(std::span<std::uint8_t> out) override;

 private:
  std::mutex mutex_;
  std::uint64_t state_;
};

// For tests: a source whose every fill fails with the given text.
class FailingRandom : public RandomSource {
 public:
  explicit FailingRandom(std::string error) : error_(std::move(error)) {}
  Status fill(std::span<std::uint8_t>) override { return fail(error_); }

 private:
  std::string error_;
};

}  // namespace noxar
