// The settings sheet as a Cockpit page. It reads and saves through the
// settings service on the system bus, and nothing else: no shell, no
// process, no file of its own. Values travel as bytes (ay, which Cockpit's
// D-Bus channel carries as base64) and are shown as the editor shows them:
// UTF-8 where the bytes are UTF-8, else one character per byte; a field the
// operator left alone is never written.
//
// The tabs, fields, labels and hint kinds, which keys each tab saves and
// how, the interfaces, the level list and the service's request limits
// come from page-data.js, made at build time from the editor's own
// templates and key table; this file names no key. The texts are
// translated through Cockpit (po.zh_CN.js, made from the editor's
// translation, with the editor's contexts). The look is PatternFly 4's, as
// the shell's, dark when the shell is.
"use strict";

(function () {
    const NAME = "invalid.velora.Properties1";
    const PATH = "/invalid/velora/Properties1";
    const IFACE = "invalid.velora.Properties1";
    const ERROR_PREFIX = "invalid.velora.Properties1.Error.";
    const DBUS_ERROR = "org.freedesktop.DBus.Error.";
    // Longer than the service waits for polkit (two minutes, a password
    // prompt's time), so that polkit's silence reaches the page as the
    // service's answer, not as the page's own timeout.
    const TIMEOUT = 150000;
    // After this long a save in flight says what it waits for.
    const SLOW = 5000;

    const tr = (context, text) => cockpit.gettext(context, text);
    const T = text => tr("DialogTemplate", text);
    const P = text => tr("CockpitPage", text);
    const V = text => tr("VProperties", text);
    const fillIn = (text, ...values) => values.reduce((t, v, i) => t.replace("%" + (i + 1), v), text);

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

    // Without its leading and trailing spaces (0x20 only), as the service
    // reads a value back.
    function trimSpaces(bytes) {
        let begin = 0, end = bytes.length;
        while (begin < end && bytes[begin] === 0x20)
            begin++;
        while (end > begin && bytes[end - 1] === 0x20)
            end--;
        return bytes.slice(begin, end);
    }

    const holdsLineBreak = bytes => bytes.some(b => b === 0x0A || b === 0x0D || b === 0);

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

    // ---- The shell's style ----------------------------------------------

    // Light or dark as the shell is: its choice in localStorage
    // ("shell:style": auto, light or dark; auto follows the browser), told
    // to every page of the shell's origin by the storage event.
    const darkQuery = window.matchMedia("(prefers-color-scheme: dark)");
    function followStyle() {
        let style = "auto";
        try {
            style = window.localStorage.getItem("shell:style") || "auto";
        } catch (_) { /* no storage: the browser's own choice */ }
        const dark = style === "dark" || (style === "auto" && darkQuery.matches);
        document.documentElement.classList.toggle("pf-theme-dark", dark);
    }
    followStyle();
    window.addEventListener("storage", event => { if (event.key === "shell:style" || event.key === null) followStyle() });
    darkQuery.addEventListener("change", followStyle);

    // ---- The page data --------------------------------------------------

    const controlOf = {};   // key -> Edit, List, Managed or NetworkType
    const placeOf = {};     // key -> {tab caption, field label}, for messages
    const interfaceOf = {}; // tab id -> its interface
    for (const tab of VeloraPageData.tabs)
        for (const s of tab.saves || [])
            controlOf[s.key] = s.control;
    const nics = VeloraPageData.interfaces.map(n => ({
        tab: n.tab,
        managedKey: n.managed,
        typeKey: n.type,
        addressKeys: n.addresses,
        managedClicked: false,
        modeClicked: false,
        checkbox: null,
        radios: {},
    }));
    for (const nic of nics)
        interfaceOf[nic.tab] = nic;

    // ---- State ----------------------------------------------------------

    // The file as last read by this page, or as the service reads back what
    // it saved: key -> bytes, or null for an absent key. A Changed() whose
    // file differs from it is another program's change.
    let known = {};
    // What the fields were filled from.
    const loaded = {};
    // The text fields and the level list: key -> element.
    const edits = {};
    const pageButtons = []; // Save, Cancel, Show changes of every tab
    const saveButtons = [];
    const otherControls = []; // Show token
    // loading until the first answer; ready; refused (not authorized) or
    // unreadable (no answer that shows the file): nothing shown as set, and
    // nothing to edit.
    let state = "loading";
    let saving = null;     // the save in flight, if any
    let changedWhileSaving = false;
    let lastField = null;  // where the keyboard goes back after the notice
    let ownerLost = 0;     // when the service last left the bus

    let client = null;

    function call(method, args, type, interactive) {
        const options = { type, timeout: TIMEOUT };
        // polkit may ask the user only on calls that say the user waits.
        if (interactive)
            options.flags = "i";
        return client.call(PATH, IFACE, method, args, options);
    }

    async function readFile() {
        const [settings] = await call("Read", [], "", false);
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

    const SVG = "http://www.w3.org/2000/svg";
    function spinner(size, label) {
        const svg = document.createElementNS(SVG, "svg");
        svg.setAttribute("class", "pf-c-spinner " + size);
        svg.setAttribute("role", "progressbar");
        svg.setAttribute("viewBox", "0 0 100 100");
        svg.setAttribute("aria-label", label);
        const circle = document.createElementNS(SVG, "circle");
        for (const [name, value] of Object.entries({ class: "pf-c-spinner__path", cx: 50, cy: 50, r: 45, fill: "none" }))
            circle.setAttribute(name, value);
        svg.append(circle);
        return svg;
    }

    // The alerts' icons: a circle with "!" or "i" cut out.
    function icon(kind) {
        const svg = document.createElementNS(SVG, "svg");
        svg.setAttribute("viewBox", "0 0 16 16");
        svg.setAttribute("aria-hidden", "true");
        const path = document.createElementNS(SVG, "path");
        path.setAttribute("fill-rule", "evenodd");
        path.setAttribute("d", kind === "info"
            ? "M8 0a8 8 0 1 0 0 16A8 8 0 0 0 8 0zM7 4h2v2H7zm0 3h2v5H7z"
            : "M8 0a8 8 0 1 0 0 16A8 8 0 0 0 8 0zM7 3h2v6H7zm0 7h2v2H7z");
        svg.append(path);
        return svg;
    }

    // A PatternFly inline alert: danger, warning or info.
    function alert(kind, title, text, ...actions) {
        const box = element("div", { class: "pf-c-alert pf-m-inline pf-m-" + kind },
                            element("div", { class: "pf-c-alert__icon" }, icon(kind)),
                            element("p", { class: "pf-c-alert__title", text: title }));
        if (text)
            box.append(element("div", { class: "pf-c-alert__description" }, element("p", { text })));
        if (actions.length)
            box.append(element("div", { class: "pf-c-alert__action-group" }, ...actions));
        return box;
    }

    const nicOf = key => nics.find(nic => nic.managedKey === key || nic.typeKey === key || nic.addressKeys.includes(key));
    const withoutColon = text => text.replace(/\s*[:：]\s*$/, "");

    function buildField(tab, c) {
        const id = "f-" + tab.id + "-" + c.id;
        placeOf[c.key] = { tab: T(tab.caption), field: withoutColon(T(c.label || c.text || "")) };
        if (c.kind === "radio" || c.kind === "checkbox") {
            const nic = nicOf(c.key);
            const kind = c.kind === "radio" ? "radio" : "check";
            const input = element("input", { class: "pf-c-" + kind + "__input", type: c.kind, id,
                                             name: c.kind === "radio" ? "mode-" + tab.id : null, value: c.value });
            if (c.kind === "radio") {
                input.addEventListener("change", () => {
                    nic.modeClicked = true;
                    showMode(nic, c.value === "dhcp");
                });
                nic.radios[c.value] = input;
            } else {
                input.addEventListener("change", () => { nic.managedClicked = true });
                nic.checkbox = input;
            }
            return element("div", { class: "pf-c-form__group" },
                           element("div", { class: "pf-c-form__group-control" },
                                   element("div", { class: "pf-c-" + kind },
                                           input, element("label", { class: "pf-c-" + kind + "__label", for: id, text: T(c.text) }))));
        }
        const label = element("div", { class: "pf-c-form__group-label" },
                              element("label", { class: "pf-c-form__label", for: id },
                                      element("span", { class: "pf-c-form__label-text", text: T(c.label) })));
        let control;
        if (c.kind === "combobox") {
            control = element("select", { id, class: "pf-c-form-control" });
            for (const level of [""].concat(VeloraPageData.levels))
                control.append(element("option", { value: level, text: level, hidden: level ? null : "" }));
        } else {
            control = element("input", { id, class: "pf-c-form-control", type: c.secret ? "password" : "text",
                                         autocomplete: "off", spellcheck: "false" });
            refuseLineBreaks(control, c.key);
        }
        edits[c.key] = control;
        const place = element("div", { class: "pf-c-form__group-control" });
        if (c.secret) {
            const show = element("button", { type: "button", class: "pf-c-button pf-m-secondary", "aria-pressed": "false",
                                             "aria-controls": id, text: P("Show token") });
            show.addEventListener("click", () => {
                const visible = control.type === "password";
                control.type = visible ? "text" : "password";
                show.setAttribute("aria-pressed", String(visible));
                show.textContent = visible ? P("Hide token") : P("Show token");
            });
            otherControls.push(show);
            place.append(element("div", { class: "secret" }, control, show));
        } else {
            place.append(control);
        }
        if (c.hint) {
            const hint = element("div", { class: "pf-c-form__helper-text pf-m-warning", id: id + "-hint", hidden: "" });
            control.setAttribute("aria-describedby", hint.id);
            const refresh = () => {
                const text = control.disabled ? null : fieldHint(c.hint, control.value);
                hint.textContent = text || "";
                hint.hidden = !text;
            };
            control.addEventListener("input", refresh);
            control.refreshHint = refresh;
            place.append(hint);
        }
        return element("div", { class: "pf-c-form__group" }, label, place);
    }

    // A text field holds one line: a pasted or dropped line break is
    // refused with a word, not turned into a space by the browser.
    function refuseLineBreaks(control, key) {
        const guard = (event, data) => {
            const text = data ? data.getData("text/plain") : "";
            if (!/[\r\n]/.test(text))
                return;
            event.preventDefault();
            showAlert("warning", fillIn(P("%1 on the %2 tab holds one line: the pasted text has a line break and was not taken."),
                                        placeOf[key].field, placeOf[key].tab));
        };
        control.addEventListener("paste", event => guard(event, event.clipboardData));
        control.addEventListener("drop", event => guard(event, event.dataTransfer));
    }

    function buildPanel(tab, panel) {
        const form = element("div", { class: "pf-c-form pf-m-horizontal" });
        panel.append(form);
        const groups = tab.groups.map(g => g.kind === "heading"
            ? element("fieldset", { class: "pf-c-form__section" }, element("legend", { class: "pf-c-form__section-title", text: T(g.text) }))
            : element("div", { class: "pf-c-form__section", role: "group", "aria-label": T(g.text) }));
        const placed = new Set();
        const buttons = element("div", { class: "buttons" });
        for (const c of tab.controls) {
            if (c.kind === "button") {
                const isSave = c.text === "Save";
                const button = element("button", { type: "button", class: "pf-c-button " + (isSave ? "pf-m-primary" : "pf-m-secondary"),
                                                   text: T(c.text) });
                button.addEventListener("click", isSave ? save : cancel);
                buttons.append(button);
                pageButtons.push(button);
                if (isSave)
                    saveButtons.push(button);
                continue;
            }
            if (c.kind === "text") {
                form.append(element(form.childElementCount ? "p" : "h2", { text: T(c.text) }));
                continue;
            }
            const field = buildField(tab, c);
            if (c.group === undefined) {
                form.append(field);
            } else {
                if (!placed.has(c.group))
                    form.append(groups[c.group]);
                placed.add(c.group);
                groups[c.group].append(field);
            }
        }
        if (buttons.childElementCount) {
            const preview = element("button", { type: "button", class: "pf-c-button pf-m-link", text: P("Show changes") });
            preview.addEventListener("click", showChanges);
            buttons.append(preview);
            pageButtons.push(preview);
            form.append(buttons);
        }
    }

    function buildTabs() {
        const list = element("ul", { class: "pf-c-tabs__list", role: "tablist", "aria-label": tr("ConfigApp", "Velora Properties") });
        document.getElementById("tabs").append(list);
        const panels = document.getElementById("panels");
        const tabs = [];
        VeloraPageData.tabs.forEach((tab, index) => {
            const button = element("button", {
                type: "button", class: "pf-c-tabs__link", role: "tab", id: "tab-" + tab.id, "aria-controls": "panel-" + tab.id,
                "aria-selected": String(index === 0), tabindex: index === 0 ? "0" : "-1",
            }, element("span", { class: "pf-c-tabs__item-text", text: T(tab.caption) }));
            const item = element("li", { class: "pf-c-tabs__item" + (index === 0 ? " pf-m-current" : ""), role: "presentation" }, button);
            const panel = element("div", { role: "tabpanel", id: "panel-" + tab.id, "aria-labelledby": button.id });
            panel.hidden = index !== 0;
            buildPanel(tab, panel);
            list.append(item);
            panels.append(panel);
            tabs.push(button);
        });
        const select = (index, focus) => {
            tabs.forEach((button, i) => {
                button.setAttribute("aria-selected", String(i === index));
                button.parentElement.classList.toggle("pf-m-current", i === index);
                button.tabIndex = i === index ? 0 : -1;
                document.getElementById(button.getAttribute("aria-controls")).hidden = i !== index;
            });
            if (focus)
                tabs[index].focus();
        };
        tabs.forEach((button, index) => button.addEventListener("click", () => select(index, false)));
        list.addEventListener("keydown", event => {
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
        // An edit clears the last save's line and shows the unsaved mark.
        const edited = () => {
            document.getElementById("status").replaceChildren();
            showUnsaved();
        };
        panels.addEventListener("input", edited);
        panels.addEventListener("change", edited);
    }

    // ---- States ---------------------------------------------------------

    const dhcpShown = nic => nic.radios.dhcp.checked;

    function applyState() {
        const off = state !== "ready";
        for (const key of Object.keys(edits)) {
            const nic = nicOf(key);
            edits[key].disabled = off || (nic !== undefined && nic.addressKeys.includes(key) && dhcpShown(nic));
            if (edits[key].refreshHint)
                edits[key].refreshHint();
        }
        for (const nic of nics) {
            if (nic.checkbox)
                nic.checkbox.disabled = off;
            for (const radio of Object.values(nic.radios))
                radio.disabled = off;
        }
        for (const control of otherControls)
            control.disabled = off;
        for (const button of pageButtons)
            button.disabled = off || saving !== null;
        document.getElementById("loading").hidden = state !== "loading";
        document.getElementById("sheet").setAttribute("aria-busy", String(state === "loading" || saving !== null));
        showUnsaved();
    }

    function showBusy(on) {
        for (const button of saveButtons) {
            button.classList.toggle("pf-m-progress", on);
            button.classList.toggle("pf-m-in-progress", on);
            if (on)
                button.prepend(element("span", { class: "pf-c-button__progress" }, spinner("pf-m-md", P("Saving…"))));
            else
                button.querySelector(".pf-c-button__progress")?.remove();
        }
    }

    // ---- Showing the file -----------------------------------------------

    const managedShown = bytes => widen(bytes) !== "0";

    function showMode(nic, dhcp) {
        for (const key of nic.addressKeys) {
            edits[key].disabled = state !== "ready" || dhcp;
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

    const levelShown = bytes => VeloraPageData.levels.includes(widen(bytes)) ? widen(bytes) : "";

    function shownText(key) {
        return controlOf[key] === "List" ? levelShown(loaded[key]) : widen(loaded[key]);
    }

    const isEdited = key => edits[key].value !== shownText(key);

    function hasEdits() {
        if (state !== "ready")
            return false;
        if (Object.keys(edits).some(isEdited))
            return true;
        return nics.some(nic =>
            (nic.managedClicked && nic.checkbox && nic.checkbox.checked !== managedShown(loaded[nic.managedKey])) ||
            (nic.modeClicked && dhcpShown(nic) !== (widen(loaded[nic.typeKey]) === "dhcp")));
    }

    function showUnsaved() {
        const mark = document.getElementById("unsaved");
        const dirty = hasEdits();
        mark.textContent = dirty ? P("Unsaved changes") : "";
        mark.hidden = !dirty;
    }

    // Fills the fields from FILE. With KEEP_EDITS (Reload) a field the
    // operator edited keeps the operator's text, and a flag the operator
    // clicked keeps its state. Without a FILE nothing is shown as set.
    function fill(file, keepEdits) {
        for (const key of Object.keys(edits)) {
            const edited = keepEdits && file && isEdited(key);
            loaded[key] = file ? file[key] : null;
            if (!edited)
                edits[key].value = shownText(key);
        }
        for (const nic of nics) {
            loaded[nic.managedKey] = file ? file[nic.managedKey] : null;
            loaded[nic.typeKey] = file ? file[nic.typeKey] : null;
            if (!keepEdits || !file)
                nic.managedClicked = nic.modeClicked = false;
            if (!nic.managedClicked && nic.checkbox)
                nic.checkbox.checked = file ? managedShown(loaded[nic.managedKey]) : false;
            if (!nic.modeClicked)
                showLoadedMode(nic);
        }
        applyState();
    }

    function clearMessages() {
        document.getElementById("messages").replaceChildren();
        document.getElementById("status").replaceChildren();
    }

    function say(text) {
        document.getElementById("status").textContent = text;
    }

    function showAlert(kind, title, text) {
        document.getElementById("messages").replaceChildren(alert(kind, title, text));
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

    // What went wrong, in one sentence that names the cause: the service's
    // own errors with their reason and file; refused; no polkit; polkit
    // silent; no service; no answer at all.
    function failure(ex, doing, started) {
        const name = ex.name || "";
        const message = ex.message || "";
        const read = doing === "read";
        const word = read ? "Open ERROR" : "Save ERROR";
        if (name === ERROR_PREFIX + "NotAuthorized")
            return { refused: true, word, text: read
                ? P("You may not read or change options.ini: administrative access or membership of the velora-config group would allow it.")
                : P("Nothing was saved: administrative access or membership of the velora-config group would allow it.") };
        if (name.startsWith(ERROR_PREFIX)) {
            const kind = name.slice(ERROR_PREFIX.length);
            return { word: { Open: "Open ERROR", Write: "Write ERROR" }[kind] || "Save ERROR", text: translateReason(message) };
        }
        const unknownName = name === DBUS_ERROR + "ServiceUnknown" || name === DBUS_ERROR + "NameHasNoOwner";
        // The service passes polkit's own failure on as it came.
        if (unknownName && message.includes("org.freedesktop.PolicyKit1"))
            return { word, text: read ? P("options.ini cannot be read: polkit, which decides who may read it, is not running.")
                                      : P("Nothing was saved: polkit, which decides who may save, is not running.") };
        if (unknownName || ex.problem === "not-found")
            return { word, text: read ? P("options.ini cannot be read: the velora-properties service is not installed or does not start.")
                                      : P("Nothing was saved: the velora-properties service is not installed or does not start.") };
        const silent = [DBUS_ERROR + "NoReply", DBUS_ERROR + "Timeout", DBUS_ERROR + "TimedOut"].includes(name) || ex.problem === "timeout";
        if (silent && (ownerLost >= started || Date.now() - started >= TIMEOUT - 1000))
            return { word, text: fillIn(P("The velora-properties service gave no answer within %1 seconds."), String(Math.round((Date.now() - started) / 1000))) };
        if (silent)
            return { word, text: read ? P("options.ini cannot be read: polkit did not answer the velora-properties service.")
                                      : P("Nothing was saved: polkit did not answer the velora-properties service.") };
        return { word, text: fillIn(P("The velora-properties service failed: %1"), message || ex.problem || String(ex)) };
    }

    function showFailure(ex, doing, started) {
        const f = failure(ex, doing, started);
        showAlert("danger", tr("OptionsFile", f.word), f.text);
        return f;
    }

    // Reads the file into the fields; KEEP_EDITS as for fill().
    async function load(keepEdits) {
        const started = Date.now();
        const keep = keepEdits && state === "ready"; // only a page that showed the file has edits
        try {
            known = await readFile();
            state = "ready";
            document.getElementById("messages").replaceChildren();
            fill(known, keep);
        } catch (ex) {
            const f = failure(ex, "read", started);
            state = f.refused ? "refused" : "unreadable";
            say(""); // an earlier save's line says nothing of this file
            known = {};
            fill(null, false);
            showAlert(f.refused ? "warning" : "danger", f.refused ? tr("CockpitPage", "Not authorized") : tr("OptionsFile", f.word), f.text);
        }
    }

    // ---- Saving ---------------------------------------------------------

    // What a Save writes, tab by tab in the sheet's order and each tab's
    // keys in the key table's order: each text field the operator changed;
    // the managed flag and the addressing mode when the operator clicked
    // them, or when the file's text is not the form a save writes and the
    // file still holds it; an interface in DHCP mode keeps its addresses.
    async function changedSettings() {
        const out = [];
        const add = (key, bytes) => out.push([key, bytes]);
        let now = null; // the file now, read only when a flag's form would change
        const stillHolds = async key => {
            if (!now)
                now = await readFile().catch(() => null);
            return !now || sameBytes(now[key], loaded[key]);
        };
        for (const tab of VeloraPageData.tabs) {
            const nic = interfaceOf[tab.id];
            for (const { key, control } of tab.saves || []) {
                if (control === "Managed") {
                    const managed = nic.checkbox.checked ? "1" : "0";
                    const loadedManaged = widen(loaded[key]);
                    const write = loaded[key] === null || loadedManaged === ""
                        ? nic.managedClicked && nic.checkbox.checked !== managedShown(loaded[key])
                        : nic.managedClicked || (managed !== loadedManaged && await stillHolds(key));
                    if (write)
                        add(key, utf8.encode(managed));
                } else if (control === "NetworkType") {
                    const loadedType = widen(loaded[key]);
                    const decided = nic.modeClicked || loadedType === "dhcp" || loadedType === "static";
                    const type = dhcpShown(nic) ? "dhcp" : "static"; // the loaded mode unless clicked
                    if (decided && (nic.modeClicked || (type !== loadedType && await stillHolds(key))))
                        add(key, utf8.encode(type));
                } else if (edits[key] && isEdited(key)) {
                    if (nic && nic.addressKeys.includes(key) && dhcpShown(nic))
                        continue; // kept as the file has it
                    add(key, narrowKeeping(edits[key].value, loaded[key]));
                }
            }
        }
        return out;
    }

    // Why the service would refuse SETTINGS before it asks polkit, said for
    // the field: a line break, a setting or all of them together over the
    // request's size, too many settings. Null when none.
    function refusal(settings) {
        const limits = VeloraPageData.limits;
        if (limits.Settings !== undefined && settings.length > limits.Settings)
            return fillIn(P("Nothing was saved: one save may carry at most %1 settings."), String(limits.Settings));
        let total = 0;
        for (const [key, bytes] of settings) {
            const place = placeOf[key] || { field: key, tab: "" };
            if (holdsLineBreak(bytes))
                return fillIn(P("Nothing was saved: %1 on the %2 tab holds a line break or a zero byte."), place.field, place.tab);
            const size = utf8.encode(key).length - 1 + bytes.length; // section and key, without the slash
            if (size > limits.Request)
                return fillIn(P("Nothing was saved: %1 on the %2 tab is longer than one save may carry (%3 bytes)."),
                              place.field, place.tab, String(limits.Request));
            total += size;
            if (total > limits.Request)
                return fillIn(P("Nothing was saved: the changed fields together are longer than one save may carry (%1 bytes), from %2 on the %3 tab on."),
                              String(limits.Request), place.field, place.tab);
        }
        return null;
    }

    const wire = settings => settings.map(([key, bytes]) => {
        const [section, name] = splitKey(key);
        return [toBase64(utf8.encode(section)), toBase64(utf8.encode(name)), toBase64(bytes)];
    });

    const clock = () => new Date().toTimeString().slice(0, 8);

    async function save() {
        if (saving || state !== "ready")
            return;
        clearMessages();
        document.getElementById("preview")?.remove();
        const settings = await changedSettings();
        if (settings.length === 0) {
            say(V("Nothing to save"));
            return;
        }
        const refused = refusal(settings);
        if (refused) {
            showAlert("danger", tr("OptionsFile", "Save ERROR"), refused);
            return;
        }
        const started = Date.now();
        saving = call("SaveSettings", [wire(settings), false, false], "a(ayayay)bb", true);
        showBusy(true);
        applyState();
        say(P("Saving…"));
        const slow = window.setTimeout(() => {
            say(P("Still waiting for the velora-properties service: polkit decides whether you may save, and may be asking for a password."));
        }, SLOW);
        try {
            const [changed] = await saving;
            for (const [key, bytes] of settings) {
                known[key] = trimSpaces(bytes); // as the service reads it back
                loaded[key] = bytes;
            }
            for (const nic of nics)
                nic.managedClicked = nic.modeClicked = false;
            saving = null;
            fill(loaded, true);
            say(changed ? fillIn(V("Saved %1"), clock()) : V("Nothing to save"));
        } catch (ex) {
            say("");
            showFailure(ex, "save", started);
        } finally {
            window.clearTimeout(slow);
            saving = null;
            showBusy(false);
            applyState();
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
            const refused = refusal(settings);
            if (refused) {
                showAlert("danger", tr("OptionsFile", "Save ERROR"), refused);
                return;
            }
            const started = Date.now();
            try {
                const [, , diff] = await call("SaveSettings", [wire(settings), true, true], "a(ayayay)bb", true);
                preview.append(element("h2", { id: "preview-title", text: P("These settings would change:") }),
                               element("pre", { class: "diff", tabindex: "0", text: widen(fromBase64(diff)) }));
            } catch (ex) {
                showFailure(ex, "save", started);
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
        const says = V("options.ini was changed by another program.");
        const reload = element("button", { type: "button", class: "pf-c-button pf-m-secondary", "aria-describedby": "notice-text",
                                           text: V("Reload") });
        const dismiss = element("button", { type: "button", class: "pf-c-button pf-m-link", "aria-describedby": "notice-text",
                                            text: V("Dismiss") });
        reload.addEventListener("click", async () => {
            const started = Date.now();
            try {
                known = await readFile();
                fill(known, true);
            } catch (ex) {
                showFailure(ex, "read", started);
            }
            hideNotice();
        });
        dismiss.addEventListener("click", hideNotice);
        const box = alert("info", says, null, reload, dismiss);
        box.querySelector(".pf-c-alert__title").id = "notice-text";
        region.append(box);
    }

    async function fileChanged() {
        if (saving) {
            changedWhileSaving = true;
            return;
        }
        if (state !== "ready")
            return;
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

    // ---- The connection --------------------------------------------------

    // The client runs as root when the user has turned on administrative
    // access ("try": as the user otherwise), as the shell's own pages do
    // for privileged services; it is opened again when that changes. The
    // page holds the service with Watch() so that it stays to send
    // Changed(); when its name owner goes (idle exit, a crash, a stop), the
    // page calls Watch() again, which starts a new one, and reads again.
    let watchTry = null;
    function connect() {
        if (client)
            client.close();
        const mine = cockpit.dbus(NAME, { bus: "system", superuser: "try" });
        client = mine;
        mine.subscribe({ path: PATH, interface: IFACE, member: "Changed" }, () => { if (client === mine) fileChanged() });
        mine.addEventListener("owner", (event, owner) => {
            if (client !== mine)
                return;
            if (owner === null) {
                ownerLost = Date.now();
                hold(500);
            }
        });
    }

    // Watch() after DELAY, and again after each failure, waiting twice as
    // long each time (half a second at first, at most 30 s), until it is
    // answered; then the file is read again: a change that came meanwhile
    // is told, and a page that could not read it at all is filled.
    function hold(delay) {
        window.clearTimeout(watchTry);
        watchTry = window.setTimeout(async () => {
            const mine = client;
            try {
                await call("Watch", [], "", false);
            } catch (ex) {
                if (client !== mine || ex.name === ERROR_PREFIX + "NotAuthorized")
                    return;
                // A client whose channel closed (no such service, the
                // bridge gone) answers nothing again: a new one is opened.
                if (ex.problem)
                    connect();
                hold(Math.min(Math.max(delay * 2, 500), 30000));
                return;
            }
            if (client !== mine)
                return;
            if (state === "unreadable")
                load(false); // the service that was missing at the start is there now
            else if (ownerLost)
                fileChanged();
        }, delay);
    }

    function watchSuperuser() {
        const superuser = cockpit.dbus(null, { bus: "internal" }).proxy("cockpit.Superuser", "/superuser");
        let current;
        superuser.wait(() => {
            current = superuser.Current;
            superuser.addEventListener("changed", () => {
                if (superuser.Current === current || superuser.Current === "init")
                    return;
                current = superuser.Current;
                connect();
                hold(0);
                load(true);
            });
        });
    }

    // ---- Start ----------------------------------------------------------

    function start() {
        document.documentElement.lang = (cockpit.language || "en").replace("_", "-");
        document.title = tr("ConfigApp", "Velora Properties");
        document.getElementById("title").textContent = document.title;
        document.getElementById("loading").append(spinner("pf-m-md", P("Loading options.ini…")),
                                                  element("span", { text: P("Loading options.ini…") }));
        buildTabs();
        applyState();
        connect();
        watchSuperuser();
        hold(0);
        window.addEventListener("pagehide", () => { call("Unwatch", [], "", false).catch(() => {}) });
        // Unsaved edits are not lost to a reload or a closed tab unasked.
        window.addEventListener("beforeunload", event => {
            if (!hasEdits())
                return;
            event.preventDefault();
            event.returnValue = "";
        });
        load(false);
    }

    document.addEventListener("DOMContentLoaded", start);
    // For the page's tests: the hint rules and the checks before a save, alone.
    window.VeloraHints = { fieldHint };
    window.VeloraChecks = { refusal: settings => refusal(settings.map(([key, text]) => [key, utf8.encode(text)])) };
}());
