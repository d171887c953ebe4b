#pragma once
// TQuorvel: the service object of brevilander (program start, module creation, signals).
namespace quorvel {
class TQuorvel;
}  // namespace quorvel
