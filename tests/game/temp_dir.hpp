#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::game::testing {

using noxar_test::put;
using noxar_test::slurp;

using TempDir = noxar_test::ScratchDir;


}  // namespace noxar::game::testing
