/*
 * Collects the serial ports with their holders and the user's access, then renders them as text or
 * JSON. ListPorts does the looking up and fills one TListedPort per port; the two rendering
 * functions only read that list, so both forms describe the same snapshot. The helpers above them
 * word the access, holder and USB parts, and an empty string from the access or holder helper
 * means there is nothing to say.
 */
#include "cli/PortListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "cli/JsonOutput.h"
#include "session/PortAdvice.h"

namespace cli {
namespace {

std::string UsbId(const platform::UsbAdapter& usb) {
    // Four digits, a colon, four digits and the final NUL take exactly 10 bytes; 0x12 and 0xabcd
    // give "0012:abcd".
    char id[10];
    std::snprintf(id, sizeof id, "%04x:%04x", usb.vendorId, usb.productId);
    return id;
}

bool Refused(const TListedPort& port) {
    // Access that was never looked up does not count as refused.
    return port.access && !port.access->allowed;
}

// Whether the user may open the port; nothing to say when they may.
std::string AccessText(const TListedPort& port) {
    return Refused(port) ? "no access (" + session::AccessRemedy(port.access->group) + ")" : std::string();
}

// Who holds the port; "free" only for one the user may open too.
std::string Holding(const std::vector<platform::PortHolder>& holders, bool refused) {
    // A refused port without a known holder gets no text here, since the access text already says
    // why it cannot be used.
    if (holders.empty()) return refused ? std::string() : "free";
    std::string text = "held by";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        text += (i == 0 ? " " : ", ") + holders[i].program + " (pid " + std::to_string(holders[i].pid) + ")";
    }
    return text;
}

// "manufacturer, product, serial number, vvvv:pppp", leaving out what the adapter does not say.
std::string UsbText(const platform::UsbAdapter& usb) {
    // Each part brings its own trailing comma and the id closes the text. Manufacturer "Acme", no
    // product and serial "X1" give "USB Acme, serial X1, 0012:abcd"; with nothing known it is "USB
    // 0012:abcd".
    std::string text = "USB";
    for (const std::string& part : {usb.manufacturer, usb.product}) {
        if (!part.empty()) text += " " + part + ",";
    }
    if (!usb.serialNumber.empty()) text += " serial " + usb.serialNumber + ",";
    return text + " " + UsbId(usb);
}

}  // namespace

std::vector<TListedPort> ListPorts(const discovery::PortLister& lister, const platform::UserIdentity& user) {
    std::vector<TListedPort> ports;
    for (discovery::ComPortInfo& info : discovery::SortedComPorts(lister)) {
        // info is moved from here, so the code below has to read port.info instead.
        TListedPort port{std::move(info), {}};
        // Both look-ups need a device path. Without one, holders stays empty and access stays
        // unset, which the JSON shows as null rather than false.
        if (!port.info.devicePath.empty()) {
            port.holders = platform::FindPortHolders(port.info.devicePath);
            port.access = platform::DeviceAccessOf(port.info.devicePath, user);
        }
        ports.push_back(std::move(port));
    }
    return ports;
}

std::string PortListingText(const std::vector<TListedPort>& ports) {
    std::string text;
    for (const TListedPort& port : ports) {
        const discovery::ComPortInfo& info = port.info;
        std::string line = info.name + "  " + (info.devicePath.empty() ? info.description : info.devicePath);
        if (!info.stableLink.empty()) line += "  " + info.stableLink;
        if (info.usb) line += "  " + UsbText(*info.usb);
        // A port can be refused and held at once; then both texts appear, the remedy first. Empty
        // ones are skipped so that no stray blanks are left.
        for (const std::string& part : {AccessText(port), Holding(port.holders, Refused(port))}) {
            if (!part.empty()) line += "  " + part;
        }
        text += line + "\n";
    }
    return text;
}

std::string PortListingJson(const std::vector<TListedPort>& ports, const QDateTime& now) {
    std::string text;
    for (const TListedPort& listed : ports) {
        const discovery::ComPortInfo& info = listed.info;
        const std::vector<platform::PortHolder>& holders = listed.holders;
        // "usb" starts as null so that the key is present for every port, and is replaced below
        // when there is an adapter.
        QJsonObject port{{"type", "port"},
                         {"time", IsoTime(now)},
                         {"port", QString::fromStdString(info.name)},
                         {"device", TextOrNull(info.devicePath)},
                         {"description", TextOrNull(info.description)},
                         {"by_id", TextOrNull(info.stableLink)},
                         {"usb", QJsonValue()}};
        if (info.usb) {
            port["usb"] = QJsonObject{{"manufacturer", TextOrNull(info.usb->manufacturer)},
                                      {"product", TextOrNull(info.usb->product)},
                                      {"serial", TextOrNull(info.usb->serialNumber)},
                                      {"id", QString::fromStdString(UsbId(*info.usb))}};
        }
        QJsonArray held;
        for (const platform::PortHolder& holder : holders) {
            held.append(QJsonObject{{"pid", holder.pid}, {"program", QString::fromStdString(holder.program)}});
        }
        port["access"] = listed.access ? QJsonValue(listed.access->allowed) : QJsonValue();
        port["access_hint"] = TextOrNull(AccessText(listed));
        // False means that no holder was found, not that the user may open the port; "access"
        // tells that.
        port["held"] = !holders.empty();
        port["holders"] = held;
        text += QJsonDocument(port).toJson(QJsonDocument::Compact).toStdString() + "\n";
    }
    return text;
}

}  // namespace cli
