#include "cli/PortListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "cli/JsonOutput.h"

namespace cli {
namespace {

std::string UsbId(const platform::UsbAdapter& usb) {
    char id[10];
    std::snprintf(id, sizeof id, "%04x:%04x", usb.vendorId, usb.productId);
    return id;
}

std::string Holding(const std::vector<platform::PortHolder>& holders) {
    if (holders.empty()) return "free";
    std::string text = "held by";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        text += (i == 0 ? " " : ", ") + holders[i].program + " (pid " + std::to_string(holders[i].pid) + ")";
    }
    return text;
}

// "manufacturer, product, serial number, vvvv:pppp", leaving out what the adapter does not say.
std::string UsbText(const platform::UsbAdapter& usb) {
    std::string text = "USB";
    for (const std::string& part : {usb.manufacturer, usb.product}) {
        if (!part.empty()) text += " " + part + ",";
    }
    if (!usb.serialNumber.empty()) text += " serial " + usb.serialNumber + ",";
    return text + " " + UsbId(usb);
}

}  // namespace

std::vector<TListedPort> ListPorts(const discovery::PortLister& lister) {
    std::vector<TListedPort> ports;
    for (discovery::ComPortInfo& info : discovery::SortedComPorts(lister)) {
        std::vector<platform::PortHolder> holders;
        if (!info.devicePath.empty()) holders = platform::FindPortHolders(info.devicePath);
        ports.push_back({std::move(info), std::move(holders)});
    }
    return ports;
}

std::string PortListingText(const std::vector<TListedPort>& ports) {
    std::string text;
    for (const auto& [info, holders] : ports) {
        std::string line = info.name + "  " + (info.devicePath.empty() ? info.description : info.devicePath);
        if (!info.stableLink.empty()) line += "  " + info.stableLink;
        if (info.usb) line += "  " + UsbText(*info.usb);
        text += line + "  " + Holding(holders) + "\n";
    }
    return text;
}

std::string PortListingJson(const std::vector<TListedPort>& ports) {
    std::string text;
    for (const auto& [info, holders] : ports) {
        QJsonObject port{{"type", "port"},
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
        port["held"] = !holders.empty();
        port["holders"] = held;
        text += QJsonDocument(port).toJson(QJsonDocument::Compact).toStdString() + "\n";
    }
    return text;
}

}  // namespace cli
