#include "tb_verify.h"
bool TbVerifyDirectory(const char *, const std::vector<TbBase> &, bool, bool) { return true; }
