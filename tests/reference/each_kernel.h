// Tests that run once per kernel of the engine's registry, each skipped where
// this CPU cannot run it, so that every path the engine may take is held to
// the same cases.
#ifndef SLATELOAD_TESTS_EACH_KERNEL_H
#define SLATELOAD_TESTS_EACH_KERNEL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_registry.h"

class EachKernel : public ::testing::TestWithParam<const Kernel*> {
protected:
    void SetUp() override {
        before_ = &ActiveKernel();
        if (!UseKernel(*GetParam())) GTEST_SKIP() << "the " << GetParam()->name << " kernel does not run here";
    }
    void TearDown() override { UseKernel(*before_); }

private:
    const Kernel* before_ = nullptr;
};

inline std::vector<const Kernel*> RegisteredKernels() {
    std::vector<const Kernel*> kernels;
    for (const Kernel& kernel : KERNELS) kernels.push_back(&kernel);
    return kernels;
}

inline std::string KernelTestName(const ::testing::TestParamInfo<const Kernel*>& info) { return info.param->name; }

// Declares the fixture `suite` and runs its TEST_Ps for every kernel.
#define SLATELOAD_EACH_KERNEL(suite)    \
    class suite : public EachKernel {}; \
    INSTANTIATE_TEST_SUITE_P(Kernels, suite, ::testing::ValuesIn(RegisteredKernels()), KernelTestName)

#endif
