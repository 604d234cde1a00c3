#pragma once
// Reading model weights: safetensors files and PyTorch checkpoints (a zip archive holding a
// pickled object and the tensor data). Weights are outside input: the pickle reader knows only
// the globals that rebuild tensors and ordered dictionaries and refuses every other one; every
// size, offset, stride and count is checked before it is used.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "separate/error.hpp"
#include "separate/tensor.hpp"

namespace daw::separate {

using TensorMap = std::map<std::string, Tensor>;

// The tensors of a safetensors file held in memory, every element type converted to f32.
SeparationResult<TensorMap> read_safetensors(std::string_view bytes);

// Which dictionary of a checkpoint to take: the top-level object, or its entry of that name.
enum class CheckpointPlace { TopLevel, StateDict, State };

// The tensors of one dictionary of a checkpoint (entries that are not tensors passed over; an
// entry the top level does not hold gives none).
SeparationResult<TensorMap> read_checkpoint(const std::filesystem::path& path, CheckpointPlace place);

// The tensors of a weights file: safetensors by its extension (any case), else a checkpoint,
// trying the top level, "state_dict" and "state" in that order.
SeparationResult<TensorMap> read_weights(const std::filesystem::path& path);

// Limits on what a weights file may ask for.
inline constexpr std::uint64_t kMaxWeightsBytes = 16ull << 30;
inline constexpr std::uint64_t kMaxHeaderBytes = 100ull << 20;
inline constexpr std::size_t kMaxPickleMemo = 1u << 20;
inline constexpr std::size_t kMaxPickleStack = 1u << 20;
inline constexpr std::size_t kMaxTensorRank = 8;

}  // namespace daw::separate
