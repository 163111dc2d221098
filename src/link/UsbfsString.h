#pragma once
// A USB string descriptor asked of the device itself. Linux publishes in sysfs only the strings
// that a descriptor names; any other index (the amplifier's string number 4 may be one) is
// asked with a GET_DESCRIPTOR control transfer on the device's usbfs node,
// /dev/bus/usb/BBB/DDD (USBDEVFS_CONTROL: no interface is claimed, usbhid stays bound). The
// udev rule of the amplifier grants the user that node as well as its hidraw node.
#include <string>

namespace kr::usbfs
{
/** The usbfs node of the USB device whose sysfs directory is `usbDeviceDir` (its busnum and
    devnum), or an empty string. */
std::string deviceNode (const std::string& usbDeviceDir);

/** String descriptor `index` in the device's first language, as UTF-8. Empty when it cannot be
    had; `error` then holds an errno value (EACCES: the node may not be opened; EPIPE: the
    device has no such string). */
std::string askString (const std::string& node, int index, int& error);

/** A string descriptor (bLength, bDescriptorType 3, UTF-16LE) as UTF-8; empty when malformed. */
std::string decodeStringDescriptor (const unsigned char* data, int size);
} // namespace kr::usbfs
