/*
 * Finds a raw-input mouse's USB link on Windows. It goes from the interface path to the mouse's
 * device node, then climbs the configuration manager's parents to the first USB node that is not
 * an interface function, and from there to that node's hub. The hub is opened through its device
 * interface and sent three buffered IOCTLs for the device's port: connection information EX, the
 * optional V2, and the configuration descriptor. decode_hub_replies turns those replies into
 * LinkFacts. Any failing step returns no link and a reason that names the step.
 */
#include "usb_link/win32_usb_link.hpp"

#include <windows.h>
// clang-format off: the USB headers need windows.h first.
#include <winioctl.h>
#include <cfgmgr32.h>
#include <initguid.h>
#include <usbioctl.h>
#include <usbiodef.h>
// clang-format on

#include <cstdint>
#include <span>
#include <vector>

#include "usb_link/hub_reply.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"
#include "util/win32_handles.hpp"

namespace kestrav::usb_link {
namespace {

// The decoder reads these replies by named offsets; the system's structures must have them.
// NOTE: MinGW-w64 declares PipeList and Data as zero-length arrays, so the fixed parts are the sizes.
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) == 35);
static_assert(sizeof(USB_PIPE_INFO) == 11);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, Speed) == 23);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList) == 35);
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2) == 16);
// The descriptor bytes are taken to start right after this header, so the header size the decoder
// uses must equal the system's request structure.
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == descriptor_request_header);

// Room for 32 pipe entries after the EX reply's fixed part, and for up to 4096 bytes of
// configuration descriptor.
constexpr ULONG max_pipes = 32;
constexpr DWORD max_configuration_bytes = 4096;

// The CONFIGRET is shown as its decimal number after the step's description.
std::string cm_failure(const char* what, CONFIGRET status) {
  return std::string(what) + ": configuration manager error " + std::to_string(static_cast<unsigned>(status));
}

// The device instance ID of a device node.
std::optional<std::wstring> instance_id(DEVINST node) {
  // The array is one element longer than the length passed and starts zeroed.
  WCHAR id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return std::nullopt;
  return std::wstring(id);
}

bool starts_with_usb(const std::wstring& id) {
  // Matches "USB\" in any letter case with at least one character after it; "USB\" alone and
  // "HID\..." do not match.
  return id.size() > 4 && (id[0] == L'U' || id[0] == L'u') && (id[1] == L'S' || id[1] == L's') &&
         (id[2] == L'B' || id[2] == L'b') && id[3] == L'\\';
}

// The hub's device interface path (GUID_DEVINTERFACE_USB_HUB) of the hub node `hub`.
Result<std::wstring> hub_interface_path(const std::wstring& hub_id) {
  ULONG size = 0;
  GUID hub_guid = GUID_DEVINTERFACE_USB_HUB;
  CONFIGRET status = CM_Get_Device_Interface_List_SizeW(&size, &hub_guid, const_cast<WCHAR*>(hub_id.c_str()),
                                                        CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
  // The size is counted in WCHARs of a list of strings separated by NULs; 1 or less holds only the
  // final terminator, which means no hub interface is present.
  if (status != CR_SUCCESS || size <= 1) return Error{cm_failure("the hub has no interface", status)};
  std::wstring list(size, L'\0');
  status = CM_Get_Device_Interface_ListW(&hub_guid, const_cast<WCHAR*>(hub_id.c_str()), list.data(), size,
                                         CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
  if (status != CR_SUCCESS) return Error{cm_failure("cannot list the hub's interfaces", status)};
  // Building from c_str() stops at the first NUL, so only the first interface path in the list is
  // kept.
  return std::wstring(list.c_str());
}

// One buffered request to the hub: `in` as the input, up to `out_size` bytes back.
Result<std::vector<std::uint8_t>> ask_hub(HANDLE hub, DWORD code, std::vector<std::uint8_t> buffer, const char* what) {
  DWORD returned = 0;
  // One buffer serves as both input and output, so each request is laid out in a buffer as large
  // as the reply it allows.
  if (!DeviceIoControl(hub, code, buffer.data(), static_cast<DWORD>(buffer.size()), buffer.data(),
                       static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    return Error{std::string(what) + ": " + win32_error_text(GetLastError())};
  }
  buffer.resize(returned);
  return buffer;
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  // Writes the value little-endian, the byte order of the request structures' ULONG fields.
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Win32Link read_win32_link(const std::wstring& interface_path) {
  const std::optional<std::string> hid_id = instance_id_from_interface_path(wide_to_utf8(interface_path));
  // Both the conversion to UTF-8 and the parse must succeed before the device node can be located.
  if (!hid_id) return {std::nullopt, "the device name is not an interface path"};
  DEVINST node = 0;
  std::wstring id = utf8_to_wide(*hid_id);
  if (const CONFIGRET status = CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL);
      status != CR_SUCCESS) {
    return {std::nullopt, cm_failure("cannot find the device node", status)};
  }
  // Up to the USB device: the first USB\ node without MI_ (a composite device's function has one).
  std::optional<std::uint8_t> interface_number = interface_number_from_instance_id(*hid_id);
  std::optional<std::wstring> usb_id;
  // The walk climbs at most eight levels and skips nodes that are not USB. A USB node with an
  // interface number records that number and the walk goes on, so interface_number ends as the
  // last one seen below the device.
  for (int depth = 0; depth < 8; ++depth) {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
    // node moves up even for skipped parents, so after the break it is the USB device's own node,
    // which the port and hub lookups below rely on.
    node = parent;
    const std::optional<std::wstring> parent_id = instance_id(node);
    if (!parent_id || !starts_with_usb(*parent_id)) continue;
    const std::string narrow = wide_to_utf8(*parent_id);
    if (const auto number = interface_number_from_instance_id(narrow)) {
      interface_number = number;
      continue;
    }
    usb_id = parent_id;
    break;
  }
  if (!usb_id) return {std::nullopt, "no USB device above the mouse (Bluetooth, or another bus)"};
  ULONG port = 0;
  ULONG size = sizeof port;
  // The USB device's address property is taken as its port on the hub, and it becomes the
  // ConnectionIndex of all three requests.
  if (const CONFIGRET status = CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_ADDRESS, nullptr, &port, &size, 0);
      status != CR_SUCCESS) {
    return {std::nullopt, cm_failure("the USB device has no port address", status)};
  }
  DEVINST hub_node = 0;
  if (const CONFIGRET status = CM_Get_Parent(&hub_node, node, 0); status != CR_SUCCESS) {
    return {std::nullopt, cm_failure("the USB device has no hub", status)};
  }
  const std::optional<std::wstring> hub_id = instance_id(hub_node);
  if (!hub_id) return {std::nullopt, "the hub has no instance ID"};
  const Result<std::wstring> hub_path = hub_interface_path(*hub_id);
  if (!hub_path) return {std::nullopt, hub_path.error()};
  // The handle is opened for writing, as the hub IOCTLs are sent to it; OwnedHandle closes it on
  // every return below.
  const OwnedHandle hub = owned_file_handle(CreateFileW(hub_path.value().c_str(), GENERIC_WRITE, FILE_SHARE_WRITE,
                                                        nullptr, OPEN_EXISTING, 0, nullptr));
  if (!hub) return {std::nullopt, "cannot open the hub: " + win32_error_text(GetLastError())};

  std::vector<std::uint8_t> ex_request(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) + max_pipes * sizeof(USB_PIPE_INFO));
  // Only ConnectionIndex at offset 0 is filled in; the rest of the zeroed buffer is left for the
  // reply.
  put_u32(ex_request, 0, port);
  const auto ex = ask_hub(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, std::move(ex_request),
                          "the hub refused the connection information");
  if (!ex) return {std::nullopt, ex.error()};
  // ConnectionIndex, Length, SupportedUsbProtocols: USB 1.1, 2.0 and 3.0 (bits 0-2). Older systems refuse
  // the request: the EX reply alone says high speed then.
  std::vector<std::uint8_t> v2_request(sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2));
  put_u32(v2_request, 0, port);
  put_u32(v2_request, 4, static_cast<std::uint32_t>(v2_request.size()));
  put_u32(v2_request, 8, 0x7);
  // A failure here is not returned: the decoder then gets an empty V2 span and works from the EX
  // reply alone.
  const auto v2 = ask_hub(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, std::move(v2_request), "V2");
  // USB_DESCRIPTOR_REQUEST: ConnectionIndex, then GET_DESCRIPTOR (bmRequest 0x80, bRequest 6) of the
  // configuration descriptor (wValue 0x0200), wIndex 0, wLength.
  std::vector<std::uint8_t> config_request(descriptor_request_header + max_configuration_bytes);
  put_u32(config_request, 0, port);
  config_request[4] = 0x80;
  config_request[5] = 6;
  config_request[6] = 0;
  config_request[7] = 2;
  // wLength 4096 is written little-endian as 0x00, 0x10; wIndex at bytes 8 and 9 stays zero.
  config_request[10] = static_cast<std::uint8_t>(max_configuration_bytes & 0xFF);
  config_request[11] = static_cast<std::uint8_t>(max_configuration_bytes >> 8);
  const auto configuration = ask_hub(hub.get(), IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, std::move(config_request),
                                     "the hub refused the configuration descriptor");
  if (!configuration) return {std::nullopt, configuration.error()};
  // The reply echoes the request header before the descriptor, so a reply shorter than the header
  // leaves nothing to decode, and this check keeps the subspan below within the reply.
  if (configuration.value().size() < descriptor_request_header) return {std::nullopt, "an empty configuration descriptor"};
  const std::span<const std::uint8_t> descriptor = std::span(configuration.value()).subspan(descriptor_request_header);
  const std::optional<LinkFacts> link =
      decode_hub_replies(ex.value(), v2 ? std::span<const std::uint8_t>(v2.value()) : std::span<const std::uint8_t>{},
                         descriptor, interface_number);
  if (!link) return {std::nullopt, "the hub's replies hold no interrupt IN endpoint of the mouse"};
  // A found link goes with an empty reason.
  return {link, {}};
}

}  // namespace kestrav::usb_link
