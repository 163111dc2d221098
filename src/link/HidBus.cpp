#include "link/HidBus.h"

#include "link/HidapiBus.h"
#include "link/VirtualHidBus.h"

#include <cerrno>

namespace kr
{
HidBusChain::HidBusChain (std::vector<std::unique_ptr<HidBus>> b) : buses (std::move (b)) {}

std::vector<HidDeviceInfo> HidBusChain::enumerate()
{
    std::vector<HidDeviceInfo> all;
    for (std::size_t i = 0; i < buses.size(); ++i)
        for (auto& info : buses[i]->enumerate())
        {
            info.source = i;
            all.push_back (std::move (info));
        }
    return all;
}

std::unique_ptr<HidDevice> HidBusChain::open (const HidDeviceInfo& info, int& error)
{
    if (info.source >= buses.size())
    {
        error = ENODEV;
        return nullptr;
    }
    return buses[info.source]->open (info, error);
}

std::unique_ptr<HidBus> makeDefaultHidBus()
{
    std::vector<std::unique_ptr<HidBus>> buses;
    buses.push_back (std::make_unique<HidapiBus>());
    buses.push_back (std::make_unique<VirtualHidBus>());
    return std::make_unique<HidBusChain> (std::move (buses));
}
} // namespace kr
