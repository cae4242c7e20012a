// The writer's check of the bases it wrote, made through the engine's own move generator and
// probes rather than the writer's code.
#pragma once
#include <vector>
#include "tb_index.h"

// Registers and loads DIR as the engine would, then checks the bases; false with the faults
// printed on standard error.
bool TbVerifyDirectory(const char *dir, const std::vector<TbBase> &bases, bool total, bool triple);
