// The registry's choice of kernel: the best one this CPU runs, told apart
// from what the CPU itself reports (/proc/cpuinfo), not from the engine's
// own feature test.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "kernel_registry.h"

namespace {

// The flags the kernel reports for the first CPU, where it reports them for
// the processor this program runs on (under an emulator it names the host's).
std::set<std::string> CpuFlags() {
#if defined(__x86_64__) || defined(__i386__)
    const std::string key = "flags";
#elif defined(__aarch64__)
    const std::string key = "Features";
#else
    const std::string key;  // no kernel here needs a feature the CPU reports
#endif
    if (key.empty()) return {};
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string word; words >> word;) flags.insert(word);
        return flags;
    }
    return {};
}

// Whether this CPU runs a kernel that needs `feature`, by the CPU's own report.
bool CpuReports(CpuFeature feature, const std::set<std::string>& flags) {
    switch (feature) {
    case CpuFeature::NONE: return true;
    case CpuFeature::SSE2: return flags.count("sse2") != 0;
    case CpuFeature::SSSE3: return flags.count("ssse3") != 0;
    case CpuFeature::AVX2:
        // the kernel reports it only where the system saves the wide registers; abm is LZCNT
        return flags.count("avx2") != 0 && flags.count("popcnt") != 0 && flags.count("bmi1") != 0 &&
               flags.count("abm") != 0;
    case CpuFeature::NEON: return flags.count("asimd") != 0;
    }
    return false;
}

bool Built(const Kernel& kernel) { return kernel.table() != nullptr; }

TEST(KernelChoice, EachKernelRunsExactlyWhereTheCpuReportsItsFeature) {
    const std::set<std::string> flags = CpuFlags();
    if (flags.empty()) GTEST_SKIP() << "no CPU flags in /proc/cpuinfo";
    for (const Kernel& kernel : KERNELS) {
        if (!Built(kernel)) continue;
        EXPECT_EQ(KernelRuns(kernel), CpuReports(kernel.feature, flags)) << kernel.name;
    }
}

TEST(KernelChoice, TheWidestKernelThatRunsIsChosen) {
    // Other tests switch kernels and switch back: the choice at rest is the first one.
    const Kernel* widest = nullptr;
    for (const Kernel& kernel : KERNELS) {
        if (KernelRuns(kernel) && (widest == nullptr || kernel.table()->vectorBytes > widest->table()->vectorBytes))
            widest = &kernel;
    }
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(&BestKernel(), widest) << "best " << BestKernel().name << ", widest " << widest->name;
    EXPECT_EQ(&ActiveKernel(), widest) << ActiveKernel().name;
}

TEST(KernelChoice, TheListRunsFromWidestToThePortableKernel) {
    const Kernel& last = KERNELS[KERNEL_COUNT - 1];
    EXPECT_STREQ(last.name, "portable");
    EXPECT_EQ(last.feature, CpuFeature::NONE);
    ASSERT_TRUE(KernelRuns(last));
    int width = 1 << 30;
    for (const Kernel& kernel : KERNELS) {
        if (!Built(kernel)) continue;
        EXPECT_LE(kernel.table()->vectorBytes, width) << kernel.name << " stands behind a narrower kernel";
        width = kernel.table()->vectorBytes;
        for (const ModePasses& passes : kernel.table()->modes) {
            EXPECT_EQ(&passes - kernel.table()->modes + 1, passes.mode) << kernel.name;
        }
    }
}

TEST(KernelChoice, KernelByNameFindsEveryKernelAndNothingElse) {
    for (const Kernel& kernel : KERNELS) EXPECT_EQ(KernelByName(kernel.name), &kernel);
    for (const char* name : {"", "AVX2", "avx", "portable ", "none"}) EXPECT_EQ(KernelByName(name), nullptr) << name;
    EXPECT_EQ(KernelByName(nullptr), nullptr);
}

TEST(KernelChoice, UseKernelRefusesAKernelThatDoesNotRun) {
    const Kernel& before = ActiveKernel();
    for (const Kernel& kernel : KERNELS) {
        EXPECT_EQ(UseKernel(kernel), KernelRuns(kernel)) << kernel.name;
        EXPECT_EQ(&ActiveKernel(), KernelRuns(kernel) ? &kernel : &ActiveKernel());
    }
    ASSERT_TRUE(UseKernel(before));
}

}  // namespace
