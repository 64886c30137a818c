#pragma once

// The options files the store's benchmarks read and save.

#include <cstddef>
#include <iterator>
#include <string>

// A device file padded with sections of other software to exactly size
// bytes (at least about 600). The known sections are spread over the file
// so that no reader is done early; the last, [log_level], ends the file.
inline std::string MakeOptionsText(size_t size)
{
    const char* const known[] = {
        "[server]\r\nuuid=3f2b9c1e-7a4d-4e8b-9f10-2c6d5e8a1b47\r\ntoken=a81f0c2e9d\r\naddress=192.168.10.20\r\nport=8080\r\n",
        "[network]\r\nmanaged_nic0=1\r\nmanaged_nic1=0\r\nnic0_network_type=static\r\nnic0_ip_address=192.168.10.50\r\n"
        "nic0_netmask=255.255.255.0\r\nnic0_gateway=192.168.10.1\r\nnic0_dns=192.168.10.1\r\nnic1_network_type=dhcp\r\n"
        "nic1_ip_address=\r\nnic1_netmask=\r\nnic1_gateway=\r\nnic1_dns=\r\n",
        "[start_up]\r\nprogram0=\\Hard Disk\\Velora\\monitor.exe\r\nprogram1=\r\nprogram2=\r\n",
        "[db_limite]\r\nnum=5000\r\n[zlib]\r\nenable=1\r\n",
        "[log_level]\r\nlevel=2\r\n",
    };
    std::string text = "; generated device options\r\n";
    text.reserve(size);
    size_t section = 0;
    for (size_t part = 0; part < std::size(known); ++part) {
        const size_t goal = size * (part + 1) / std::size(known);
        while (text.size() + 120 < goal) {
            text += "[vendor_" + std::to_string(section++) + "]\r\n; settings of another program\r\n";
            for (int k = 0; k < 4 && text.size() + 120 < goal; ++k)
                text += "entry_" + std::to_string(k) + "=value number " + std::to_string(section * 10 + k) + "\r\n";
        }
        if (part + 1 == std::size(known) && text.size() + std::char_traits<char>::length(known[part]) + 4 <= size) {
            // Pad with one comment line before the last section, to the exact size.
            const size_t pad = size - text.size() - std::char_traits<char>::length(known[part]);
            text += ';';
            text.append(pad - 3, '-');
            text += "\r\n";
        }
        text += known[part];
    }
    return text;
}
