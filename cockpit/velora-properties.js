// The settings sheet as a Cockpit page. It reads and saves through the
// settings service on the system bus, and nothing else: no shell, no
// process, no file of its own. Values travel as bytes (ay, which Cockpit's
// D-Bus channel carries as base64) and are shown as the editor shows them:
// UTF-8 where the bytes are UTF-8, else one character per byte; a field the
// operator left alone is never written.
//
// The tabs, fields, labels and hint kinds come from page-data.js, made at
// build time from the editor's own templates, key table and hints; the
// texts are translated through Cockpit (po.zh_CN.js, made from the editor's
// translation, with the editor's contexts).
"use strict";

(function () {
    const NAME = "invalid.velora.Properties1";
    const PATH = "/invalid/velora/Properties1";
    const IFACE = "invalid.velora.Properties1";
    const ERROR_PREFIX = "invalid.velora.Properties1.Error.";
    const TIMEOUT = 120000; // long enough for a password prompt

    const tr = (context, text) => cockpit.gettext(context, text);
    const T = text => tr("DialogTemplate", text);
    const P = text => tr("CockpitPage", text);

    // ---- Bytes and text, as the editor treats them ----------------------

    function fromBase64(b64) {
        const raw = atob(b64 || "");
        const bytes = new Uint8Array(raw.length);
        for (let i = 0; i < raw.length; i++)
            bytes[i] = raw.charCodeAt(i);
        return bytes;
    }

    function toBase64(bytes) {
        let raw = "";
        for (const b of bytes)
            raw += String.fromCharCode(b);
        return btoa(raw);
    }

    const utf8 = new TextEncoder();

    function widen(bytes) {
        if (!bytes)
            return "";
        try {
            return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
        } catch (_) {
            let text = ""; // one character per byte
            for (const b of bytes)
                text += String.fromCharCode(b);
            return text;
        }
    }

    function sameBytes(a, b) {
        if (!a || !b)
            return a === b;
        return a.length === b.length && a.every((v, i) => v === b[i]);
    }

    // The operator's text as bytes; text that still shows the loaded bytes
    // gives those bytes back.
    function narrowKeeping(text, shownFrom) {
        if (shownFrom && text === widen(shownFrom))
            return shownFrom;
        return utf8.encode(text);
    }

    const splitKey = key => key.split("/");

    // ---- Hints: the editor's rules (pages/FieldHints.cpp) ---------------

    function octet(part) {
        if (!/^[0-9]{1,3}$/.test(part) || (part.length > 1 && part[0] === "0"))
            return null;
        const value = Number(part);
        return value <= 255 ? value : null;
    }

    function ipv4(text) {
        const parts = text.split(".");
        if (parts.length !== 4)
            return null;
        let address = 0;
        for (const part of parts) {
            const value = octet(part);
            if (value === null)
                return null;
            address = address * 256 + value;
        }
        return address;
    }

    function isSubnetMask(text) {
        const mask = ipv4(text);
        if (mask === null)
            return false;
        // Ones, then zeros: the complement plus one is a power of two.
        const rest = 0xFFFFFFFF - mask + 1;
        return (rest & (rest - 1)) === 0 || rest === 0x100000000;
    }

    function isPort(text) {
        return /^[0-9]{1,5}$/.test(text) && Number(text) >= 1 && Number(text) <= 65535;
    }

    function isHostName(text) {
        if (text.endsWith("."))
            text = text.slice(0, -1);
        if (text.length === 0 || text.length > 253)
            return false;
        return text.split(".").every(label => /^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/.test(label));
    }

    function fieldHint(kind, text) {
        if (text === "")
            return null;
        let fine;
        switch (kind) {
        case "Ipv4Address": fine = ipv4(text) !== null; break;
        case "SubnetMask": fine = isSubnetMask(text); break;
        case "Port": fine = isPort(text); break;
        case "ServerAddress": fine = /^[0-9.]*$/.test(text) ? ipv4(text) !== null : isHostName(text); break;
        default: return null;
        }
        return fine ? null : tr("FieldHints", VeloraPageData.hints[kind]);
    }

    // ---- State ----------------------------------------------------------

    // The file as last read or saved by this page: key -> bytes, or null
    // for an absent key. A Changed() whose file differs from it is another
    // program's change.
    let known = {};
    // What the fields were filled from.
    const loaded = {};
    // The text fields and the level list: key -> element.
    const edits = {};
    // The two interfaces: the managed flag and the addressing mode.
    const nics = [0, 1].map(n => ({
        managedKey: "network/managed_nic" + n,
        typeKey: "network/nic" + n + "_network_type",
        managedClicked: false,
        modeClicked: false,
        checkbox: null,
        radios: {},
        addressKeys: [],
    }));
    let saving = null;     // the save in flight, if any
    let changedWhileSaving = false;
    let lastField = null;  // where the keyboard goes back after the notice

    const client = cockpit.dbus(NAME, { bus: "system" });

    function call(method, args, type) {
        return client.call(PATH, IFACE, method, args, { type, timeout: TIMEOUT });
    }

    async function readFile() {
        const [settings] = await call("Read", [], "");
        const file = {};
        for (const key of VeloraPageData.keys)
            file[key] = key in settings ? fromBase64(settings[key]) : null;
        return file;
    }

    // ---- Building the page ----------------------------------------------

    function element(tag, attributes, ...children) {
        const e = document.createElement(tag);
        for (const [name, value] of Object.entries(attributes || {})) {
            if (name === "text")
                e.textContent = value;
            else if (value !== undefined && value !== null)
                e.setAttribute(name, value);
        }
        for (const child of children)
            if (child)
                e.append(child);
        return e;
    }

    const nicOf = key => nics.find(nic => key.startsWith("network/nic" + nics.indexOf(nic) + "_") ||
                                         key === nic.managedKey);

    function buildField(tab, c) {
        const id = "f-" + tab.id + "-" + c.id;
        if (c.kind === "radio") {
            const nic = nicOf(c.key);
            const input = element("input", { type: "radio", id, name: "mode-" + tab.id, value: c.value });
            input.addEventListener("change", () => {
                nic.modeClicked = true;
                showMode(nic, c.value === "dhcp");
            });
            nic.radios[c.value] = input;
            return element("div", { class: "choice" }, input, element("label", { for: id, text: " " + T(c.text) }));
        }
        if (c.kind === "checkbox") {
            const nic = nicOf(c.key);
            const input = element("input", { type: "checkbox", id });
            input.addEventListener("change", () => { nic.managedClicked = true });
            nic.checkbox = input;
            return element("div", { class: "choice" }, input, element("label", { for: id, text: " " + T(c.text) }));
        }
        const label = element("label", { for: id, text: T(c.label) });
        let control;
        if (c.kind === "combobox") {
            control = element("select", { id });
            for (const level of ["", "1", "2", "3", "4"])
                control.append(element("option", { value: level, text: level, hidden: level ? null : "" }));
        } else {
            control = element("input", { id, type: c.secret ? "password" : "text", autocomplete: "off", spellcheck: "false" });
        }
        edits[c.key] = control;
        const nic = c.key.startsWith("network/") ? nicOf(c.key) : null;
        if (nic)
            nic.addressKeys.push(c.key);
        const row = element("div", { class: "row" }, label, control);
        if (c.secret) {
            const show = element("button", { type: "button", "aria-pressed": "false", "aria-controls": id, text: P("Show token") });
            show.addEventListener("click", () => {
                const visible = control.type === "password";
                control.type = visible ? "text" : "password";
                show.setAttribute("aria-pressed", String(visible));
                show.textContent = visible ? P("Hide token") : P("Show token");
            });
            row.append(show);
        }
        if (c.hint) {
            const hint = element("div", { class: "hint", id: id + "-hint", hidden: "" });
            control.setAttribute("aria-describedby", hint.id);
            const refresh = () => {
                const text = control.disabled ? null : fieldHint(c.hint, control.value);
                hint.textContent = text || "";
                hint.hidden = !text;
            };
            control.addEventListener("input", refresh);
            control.refreshHint = refresh;
            row.append(hint);
        }
        return row;
    }

    function buildPanel(tab, panel) {
        const groups = tab.groups.map(g => g.kind === "heading"
            ? element("fieldset", {}, element("legend", { text: T(g.text) }))
            : element("div", { class: "frame", role: "group", "aria-label": T(g.text) }));
        const placed = new Set();
        const buttons = element("div", { class: "buttons" });
        for (const c of tab.controls) {
            if (c.kind === "button") {
                const button = element("button", { type: "button", text: T(c.text) });
                button.addEventListener("click", c.text === "Save" ? save : cancel);
                buttons.append(button);
                continue;
            }
            if (c.kind === "text") {
                panel.append(element(panel.childElementCount ? "p" : "h2", { text: T(c.text) }));
                continue;
            }
            const field = buildField(tab, c);
            if (c.group === undefined) {
                panel.append(field);
            } else {
                if (!placed.has(c.group))
                    panel.append(groups[c.group]);
                placed.add(c.group);
                groups[c.group].append(field);
            }
        }
        if (buttons.childElementCount) {
            const preview = element("button", { type: "button", text: P("Show changes") });
            preview.addEventListener("click", showChanges);
            buttons.append(preview);
            panel.append(buttons);
        }
    }

    function buildTabs() {
        const tablist = document.getElementById("tabs");
        const panels = document.getElementById("panels");
        tablist.setAttribute("aria-label", tr("ConfigApp", "Velora Properties"));
        const tabs = [];
        VeloraPageData.tabs.forEach((tab, index) => {
            const button = element("button", {
                type: "button", role: "tab", id: "tab-" + tab.id, "aria-controls": "panel-" + tab.id,
                "aria-selected": String(index === 0), tabindex: index === 0 ? "0" : "-1", text: T(tab.caption),
            });
            const panel = element("div", { role: "tabpanel", id: "panel-" + tab.id, "aria-labelledby": button.id });
            panel.hidden = index !== 0;
            buildPanel(tab, panel);
            tablist.append(button);
            panels.append(panel);
            tabs.push(button);
        });
        const select = (index, focus) => {
            tabs.forEach((button, i) => {
                button.setAttribute("aria-selected", String(i === index));
                button.tabIndex = i === index ? 0 : -1;
                document.getElementById(button.getAttribute("aria-controls")).hidden = i !== index;
            });
            if (focus)
                tabs[index].focus();
        };
        tabs.forEach((button, index) => button.addEventListener("click", () => select(index, false)));
        tablist.addEventListener("keydown", event => {
            const now = tabs.indexOf(document.activeElement);
            const to = { ArrowRight: now + 1, ArrowLeft: now - 1, Home: 0, End: tabs.length - 1 }[event.key];
            if (now < 0 || to === undefined)
                return;
            select((to + tabs.length) % tabs.length, true);
            event.preventDefault();
        });
        // Ctrl+PageDown and Ctrl+PageUp change tabs from anywhere, as in the sheet.
        document.addEventListener("keydown", event => {
            if (!event.ctrlKey || (event.key !== "PageDown" && event.key !== "PageUp"))
                return;
            const now = tabs.findIndex(b => b.getAttribute("aria-selected") === "true");
            select((now + (event.key === "PageDown" ? 1 : tabs.length - 1)) % tabs.length, true);
            event.preventDefault();
        });
        panels.addEventListener("focusin", event => { lastField = event.target });
    }

    // ---- Showing the file -----------------------------------------------

    const managedShown = bytes => widen(bytes) === "0" ? false : true;

    function showMode(nic, dhcp) {
        for (const key of nic.addressKeys) {
            edits[key].disabled = dhcp;
            if (edits[key].refreshHint)
                edits[key].refreshHint();
        }
    }

    function showLoadedMode(nic) {
        const type = widen(loaded[nic.typeKey]);
        nic.radios.dhcp.checked = type === "dhcp";
        nic.radios.static.checked = type === "static";
        showMode(nic, type === "dhcp");
    }

    const levelShown = bytes => ["1", "2", "3", "4"].includes(widen(bytes)) ? widen(bytes) : "";

    function shownText(key) {
        return key === "log_level/level" ? levelShown(loaded[key]) : widen(loaded[key]);
    }

    const isEdited = key => edits[key].value !== shownText(key);

    // Fills the fields from FILE. With KEEP_EDITS (Reload) a field the
    // operator edited keeps the operator's text, and a flag the operator
    // clicked keeps its state.
    function fill(file, keepEdits) {
        for (const key of Object.keys(edits)) {
            const edited = keepEdits && isEdited(key);
            loaded[key] = file[key];
            if (!edited)
                edits[key].value = shownText(key);
            if (edits[key].refreshHint)
                edits[key].refreshHint();
        }
        for (const nic of nics) {
            loaded[nic.managedKey] = file[nic.managedKey];
            loaded[nic.typeKey] = file[nic.typeKey];
            if (!keepEdits)
                nic.managedClicked = nic.modeClicked = false;
            if (!nic.managedClicked)
                nic.checkbox.checked = managedShown(loaded[nic.managedKey]);
            if (!nic.modeClicked)
                showLoadedMode(nic);
        }
    }

    function clearMessages() {
        document.getElementById("error-region").replaceChildren();
        document.getElementById("status").replaceChildren();
    }

    function say(text) {
        document.getElementById("status").replaceChildren(element("p", { text }));
    }

    // The service's reason in the reader's language where the editor's
    // translation knows it; the file as it is.
    function translateReason(message) {
        const at = message.indexOf(": /");
        const reason = at < 0 ? message : message.slice(0, at);
        const rest = at < 0 ? "" : message.slice(at);
        for (const context of ["CockpitPage", "OptionsFile"]) {
            const translated = tr(context, reason);
            if (translated !== reason)
                return translated + rest;
        }
        return reason + rest;
    }

    // The error box: the writer's word, then its reason and file, as the
    // sheet's first box says them.
    function showError(ex, needsService) {
        const name = ex.name || "";
        let word, text;
        if (name.startsWith(ERROR_PREFIX)) {
            const kind = name.slice(ERROR_PREFIX.length);
            word = { Open: "Open ERROR", Write: "Write ERROR" }[kind] || "Save ERROR";
            text = translateReason(ex.message || "");
        } else {
            word = needsService === "read" ? "Open ERROR" : "Save ERROR";
            const why = needsService === "read" ? "Reading needs the velora-properties service: %1"
                : "Saving needs the velora-properties service: %1";
            text = P(why).replace("%1", ex.message || ex.problem || String(ex));
        }
        document.getElementById("error-region").replaceChildren(
            element("div", { class: "error" }, element("strong", { text: tr("OptionsFile", word) }),
                    element("span", { text })));
    }

    async function load() {
        try {
            known = await readFile();
            fill(known, false);
        } catch (ex) {
            const empty = {};
            for (const key of VeloraPageData.keys)
                empty[key] = null;
            fill(empty, false);
            if (ex.name === ERROR_PREFIX + "NotAuthorized")
                say(P("options.ini cannot be read: Permission denied. Members of velora-config may edit it."));
            else
                showError(ex, "read");
        }
    }

    // ---- Saving ---------------------------------------------------------

    // What a Save writes, in the sheet's order: each text field the
    // operator changed; the managed flag and the addressing mode when the
    // operator clicked them, or when the file's text is not the form a save
    // writes and the file still holds it; an interface in DHCP mode keeps
    // its addresses.
    async function changedSettings() {
        const out = [];
        const add = (key, bytes) => out.push([key, bytes]);
        const addText = key => {
            if (isEdited(key))
                add(key, narrowKeeping(edits[key].value, loaded[key]));
        };
        let now = null; // the file now, read only when a flag's form would change
        const stillHolds = async key => {
            if (!now)
                now = await readFile().catch(() => null);
            return !now || sameBytes(now[key], loaded[key]);
        };
        const byPage = key => Object.keys(edits).filter(k => k.startsWith(key));
        for (const key of byPage("server/"))
            addText(key);
        for (const nic of nics) {
            const managed = nic.checkbox.checked ? "1" : "0";
            const loadedManaged = widen(loaded[nic.managedKey]);
            const writeManaged = loaded[nic.managedKey] === null || loadedManaged === ""
                ? nic.managedClicked && nic.checkbox.checked !== managedShown(loaded[nic.managedKey])
                : nic.managedClicked || (managed !== loadedManaged && await stillHolds(nic.managedKey));
            if (writeManaged)
                add(nic.managedKey, utf8.encode(managed));
            const loadedType = widen(loaded[nic.typeKey]);
            const decided = nic.modeClicked || loadedType === "dhcp" || loadedType === "static";
            const dhcp = nic.modeClicked ? nic.radios.dhcp.checked : loadedType === "dhcp";
            const type = dhcp ? "dhcp" : "static";
            if (decided && (nic.modeClicked || (type !== loadedType && await stillHolds(nic.typeKey))))
                add(nic.typeKey, utf8.encode(type));
            if (!dhcp)
                nic.addressKeys.forEach(addText);
        }
        for (const key of byPage("start_up/").concat(byPage("log_level/")))
            addText(key);
        return out;
    }

    const wire = settings => settings.map(([key, bytes]) => {
        const [section, name] = splitKey(key);
        return [toBase64(utf8.encode(section)), toBase64(utf8.encode(name)), toBase64(bytes)];
    });

    async function save() {
        if (saving)
            return;
        clearMessages();
        document.getElementById("preview")?.remove();
        const settings = await changedSettings();
        if (settings.length === 0)
            return; // nothing to write, nothing to say
        saving = call("SaveSettings", [wire(settings), false, false], "a(ayayay)bb");
        try {
            await saving;
            for (const [key, bytes] of settings) {
                known[key] = bytes;
                loaded[key] = bytes;
            }
            for (const nic of nics)
                nic.managedClicked = nic.modeClicked = false;
            fill(loaded, true);
            say(P("Saved."));
        } catch (ex) {
            showError(ex, "save");
        } finally {
            saving = null;
            // A change by another program that came in meanwhile is told now.
            if (changedWhileSaving) {
                changedWhileSaving = false;
                fileChanged();
            }
        }
    }

    function cancel() {
        clearMessages();
        document.getElementById("preview")?.remove();
        fill(loaded, false);
    }

    async function showChanges() {
        clearMessages();
        document.getElementById("preview")?.remove();
        const settings = await changedSettings();
        const panel = document.querySelector("[role=tabpanel]:not([hidden])");
        const preview = element("section", { id: "preview", "aria-labelledby": "preview-title" });
        if (settings.length === 0) {
            preview.append(element("p", { id: "preview-title", text: P("Nothing would change.") }));
        } else {
            try {
                const [, , diff] = await call("SaveSettings", [wire(settings), true, true], "a(ayayay)bb");
                preview.append(element("h2", { id: "preview-title", text: P("These settings would change:") }),
                               element("pre", { class: "diff", tabindex: "0", text: widen(fromBase64(diff)) }));
            } catch (ex) {
                showError(ex, "save");
                return;
            }
        }
        panel.append(preview);
    }

    // ---- Another program's change ---------------------------------------

    function hideNotice() {
        document.getElementById("notice-region").replaceChildren();
        if (lastField && document.contains(lastField))
            lastField.focus();
    }

    function showNotice() {
        const region = document.getElementById("notice-region");
        if (region.childElementCount)
            return;
        const says = tr("VProperties", "options.ini was changed by another program.");
        const reload = element("button", { type: "button", "aria-describedby": "notice-text", text: tr("VProperties", "Reload") });
        const dismiss = element("button", { type: "button", "aria-describedby": "notice-text", text: tr("VProperties", "Dismiss") });
        reload.addEventListener("click", async () => {
            try {
                known = await readFile();
                fill(known, true);
            } catch (ex) {
                showError(ex, "read");
            }
            hideNotice();
        });
        dismiss.addEventListener("click", hideNotice);
        region.append(element("div", { class: "notice" }, element("span", { id: "notice-text", text: says }), reload, dismiss));
    }

    async function fileChanged() {
        if (saving) {
            changedWhileSaving = true;
            return;
        }
        let now;
        try {
            now = await readFile();
        } catch (_) {
            showNotice(); // replaced, and no longer readable: say so all the same
            return;
        }
        if (VeloraPageData.keys.some(key => !sameBytes(now[key], known[key]))) {
            known = now;
            showNotice();
        }
    }

    // ---- Start ----------------------------------------------------------

    function start() {
        document.documentElement.lang = (cockpit.language || "en").replace("_", "-");
        document.title = tr("ConfigApp", "Velora Properties");
        document.getElementById("title").textContent = document.title;
        buildTabs();
        client.subscribe({ path: PATH, interface: IFACE, member: "Changed" }, fileChanged);
        // The service stays while this page holds it; a new owner (the
        // service started again) is held again. A service on its way out
        // answers NoServer: the next call starts a new one.
        const hold = (tries = 3) => call("Watch", [], "").catch(ex => {
            if (ex.name === "org.freedesktop.DBus.Error.NoServer" && tries > 1)
                return hold(tries - 1);
        });
        client.addEventListener("owner", (event, owner) => { if (owner) hold() });
        hold();
        window.addEventListener("pagehide", () => { call("Unwatch", [], "").catch(() => {}) });
        load();
    }

    document.addEventListener("DOMContentLoaded", start);
    // For the page's tests: the hint rules alone.
    window.VeloraHints = { fieldHint };
}());
