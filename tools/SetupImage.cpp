// The checks of the updater's stub and the resources of SETUP.exe (SetupImage.h).
#include "SetupImage.h"

#include "ToolTexts.h"

// Turns a stub program into the finished setup: OpenStub parses it and raises unless it is
// unsigned, has the layout and icon resources and holds none of the payload names yet, then
// MakeSetup adds the payloads and writes the image. Both use the same name plus digest suffix, so
// with the same names the additions cannot collide with the stub's own resources.
PeImage OpenStub(Bytes file, const std::vector<std::string>& payloadNames)
{
    PeImage stub(std::move(file));
    if (stub.CertificateTableSize() != 0)
        Fail(Say(Text::StubSigned, {std::to_string(stub.CertificateTableSize())}));
    const ResourceKey rcdata = ResourceKey::Id(kResourceRcdata);
    if (stub.Find(rcdata, ResourceKey::Name(kLayoutResource)) == nullptr)
        Fail(Say(Text::StubNotUpdater, {kLayoutResource}));
    if (stub.Find(ResourceKey::Id(kResourceGroupIcon), ResourceKey::Name(kIconResource)) == nullptr)
        Fail(Say(Text::StubNotUpdater, {kIconResource}));
    for (const std::string& name : payloadNames)
        for (const std::string& resource : {name, name + kDigestSuffix})
            if (stub.Find(rcdata, ResourceKey::Name(resource)) != nullptr)
                Fail(Say(Text::StubHasPayload, {resource}));
    return stub;
}

Bytes MakeSetup(PeImage stub, std::vector<PayloadResource> payloads)
{
    const ResourceKey rcdata = ResourceKey::Id(kResourceRcdata);
    for (PayloadResource& payload : payloads) {
        // The packed bytes are moved out of the payload, which leaves its name and digest for the
        // second resource.
        stub.Add({rcdata, ResourceKey::Name(payload.name), kLanguageNeutral, 0, std::move(payload.packed)});
        stub.Add({rcdata, ResourceKey::Name(payload.name + kDigestSuffix), kLanguageNeutral, 0,
                  Bytes(payload.digest.begin(), payload.digest.end())});
    }
    return stub.Write();
}
