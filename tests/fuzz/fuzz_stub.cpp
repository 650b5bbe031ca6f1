// Any bytes, taken as the updater's stub by ybsetup. Reading must end in
// SETUP.exe or in one of the reader's refusals (an Exception), never in a
// crash, a hang or a touch outside the file (AddressSanitizer and UBSan
// watch). What it writes must read back with every resource of the stub
// and the six added ones, and writing that again must give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PeResources.h"
#include "SetupImage.h"
#include "ToolFailure.h"

namespace {

[[noreturn]] void Broken(const char* rule)
{
    std::fprintf(stderr, "fuzz_stub: %s\n", rule);
    std::abort();
}

std::vector<PayloadResource> Payloads()
{
    std::vector<PayloadResource> payloads;
    for (const char* name : {"SCR2", "EXE", "CFG"}) {
        PayloadResource p{name, Bytes(std::string(name).size() * 5, std::uint8_t(name[0])), {}};
        p.digest.fill(std::uint8_t(name[1]));
        payloads.push_back(p);
    }
    return payloads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> names = {"SCR2", "EXE", "CFG"};
    Bytes setup;
    std::size_t resources = 0;
    try {
        PeImage stub = OpenStub(Bytes(data, data + size), names);
        resources = stub.Resources().size();
        setup = MakeSetup(std::move(stub), Payloads());
    } catch (const Exception&) {
        return 0;
    }
    try {
        const PeImage again(setup);
        if (again.Resources().size() != resources + 2 * names.size()) Broken("resources lost or added");
        if (again.Write() != setup) Broken("writing the written image again gives other bytes");
    } catch (const Exception& e) {
        std::fprintf(stderr, "fuzz_stub: %s\n", e.Message().c_str());
        Broken("the written image does not read back");
    }
    return 0;
}
