#pragma once
// USB HID devices on Linux. hidapi (hidraw backend) enumerates the hidraw nodes; the
// transport then opens the node itself, so that its thread can poll(2) the device
// together with its wake-up event: hidapi's own read can only be given a timeout, not
// be woken, and its hidraw backend cannot read indexed strings. String number 4 is
// taken from sysfs, where the USB core publishes the strings that the device's
// descriptors name (manufacturer, product, serial, configuration, interface); when no
// descriptor names index 4 it is asked of the device itself (UsbfsString.h).
//
// A node is the amplifier only when its report descriptor gives 63-byte reports each way
// (ReportDescriptor.h), and a read shorter than its length byte says is never taken.
//
// Reports are translated to the 64-byte form of HidBus.h: the amplifier uses no
// numbered reports, so hidraw reads return the report without the ID byte (the 0 is
// put back in front), and writes take byte 0 as the report ID, as hidapi's do.
#include "link/HidBus.h"

namespace kr
{
class HidapiBus : public HidBus
{
public:
    HidapiBus();

    /** The hidraw nodes in hidapi's (udev's) order, each path once, with their IDs. */
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open (const HidDeviceInfo& info, int& error) override;
};

namespace hidraw
{
/** String number `index` of the USB device that a HID device belongs to, given the HID
    device's sysfs directory (e.g. the resolved /sys/class/hidraw/hidraw0/device). Looks
    the index up in the USB device's descriptors and reads the sysfs attribute that holds
    that string. Empty when the device is not on USB or no descriptor names the index;
    `named` (when given) tells whether a descriptor names it. */
std::string usbString (const std::string& hidSysfsDir, int index, bool* named = nullptr);

/** The sysfs directory of the USB device a HID device belongs to; empty when not on USB. */
std::string usbDeviceDir (const std::string& hidSysfsDir);
} // namespace hidraw
} // namespace kr
