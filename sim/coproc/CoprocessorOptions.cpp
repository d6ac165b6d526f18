// The coprocessor's commands in option byte C and the change between its firmware and its boot
// loader.
#include "sim/coproc/Coprocessor.h"

namespace kestrune::sim {

void Coprocessor::RunOptionCommand() {
    switch (config_.optionC) {
        case 0x82:
            config_.firmware = CoprocFirmware::BootLoader;
            boot_.Enter();
            break;
        case 0x01:
            config_.firmware = CoprocFirmware::BootLoader;
            boot_.EraseProgram();
            break;
        case 0x03:
        case 0x04:
            boot_.CountRestart(config_.optionC == 0x04);
            rtu_.clear();
            asciiFrame_ = false;
            break;
        default:
            return;
    }
    config_.optionC = 0;
}

void Coprocessor::StartApplication(const std::string& revision) {
    config_.firmware = CoprocFirmware::Current;
    config_.revisionText = revision;
    registers_.SetRevisionText(revision);
    rtu_.clear();
    asciiFrame_ = false;
}

}  // namespace kestrune::sim
