// Tests that run once per kernel of the engine (portable, SSE2, AVX2), each
// skipped where this CPU cannot run it, so that every path the engine may
// take is held to the same cases.
#ifndef SLATELOAD_TESTS_EACH_KERNEL_H
#define SLATELOAD_TESTS_EACH_KERNEL_H

#include <gtest/gtest.h>

#include "kernels.h"

class EachKernel : public ::testing::TestWithParam<KernelId> {
protected:
    void SetUp() override {
        before_ = ActiveKernelId();
        if (!UseKernel(GetParam())) GTEST_SKIP() << "the " << KernelName(GetParam()) << " kernel does not run here";
    }
    void TearDown() override { UseKernel(before_); }

private:
    KernelId before_ = KernelId::PORTABLE;
};

inline std::string KernelTestName(const ::testing::TestParamInfo<KernelId>& info) { return KernelName(info.param); }

// Declares the fixture `suite` and runs its TEST_Ps for every kernel.
#define SLATELOAD_EACH_KERNEL(suite)                                                                              \
    class suite : public EachKernel {};                                                                           \
    INSTANTIATE_TEST_SUITE_P(Kernels, suite, ::testing::Values(KernelId::PORTABLE, KernelId::SSE2, KernelId::AVX2), \
                             KernelTestName)

#endif
