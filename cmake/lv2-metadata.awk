# Mends the bundle description that JUCE 7's LV2 wrapper writes, one file at
# a time (awk -v file=dsp|manifest|ui -f lv2-metadata.awk FILE). Every
# change applies only where the wrapper's known output calls for it, which
# keeps the rewrite harmless on a framework that writes the files correctly.
#
# dsp.ttl:
# - Scale points of enumerated parameters: the wrapper writes them as
#   normalised 0..1 values while it declares lv2:minimum and lv2:maximum in
#   plain units, so hosts would label the choices wrongly and send the
#   wrong ones. Blocks whose points already lie beyond 1 are left alone.
# - Units and logarithmic hints of the continuous parameters, which the
#   wrapper cannot know (their value texts carry the unit instead of a
#   label), added where a block has none.
# - The plug-in is also a doap:Project, the subject doap:maintainer and
#   doap:release describe; an empty foaf:mbox (no address) is dropped.
# manifest.ttl: the preset the wrapper writes for the single unnamed
#   program restores nothing and names a property no file defines; it goes.
# ui.ttl: ui:noUserResize is a feature, not extension data, and
#   opts:interface is extension data, not a feature.

# Units and mapping of the continuous parameters, by identifier.
function unitOf(id) {
    if (id ~ /_hz$/) return "units:hz"
    if (id ~ /_db$/) return "units:db"
    if (id ~ /_mix$/) return "units:pc"
    return ""
}
function logarithmic(id) { return id ~ /_hz$/ || id ~ /_bl_q$/ }

function flushParameter(   i, v, ok, id, extra, last) {
    ok = enumerated && maximum > 1
    for (i = 1; i <= n; ++i)
        if (isValue[i] && value[i] > 1) ok = 0
    for (i = 1; i <= n; ++i)
        if (ok && isValue[i]) line[i] = sprintf("\t\trdf:value %d ;", minimum + int(value[i] * (maximum - minimum) + 0.5))

    if (parameter && !enumerated) {
        id = line[1]
        sub(/^plug:/, "", id)
        extra = 0
        if (unitOf(id) != "" && !hasUnit) add[++extra] = "\tunits:unit " unitOf(id)
        if (logarithmic(id) && !hasLog) add[++extra] = "\tlv2:portProperty pprop:logarithmic"
        if (extra > 0 && line[n] ~ / \.$/) {
            sub(/ \.$/, " ;", line[n])
            for (i = 1; i <= extra; ++i) line[++n] = add[i] (i == extra ? " ." : " ;")
        }
    }
    for (i = 1; i <= n; ++i) print line[i]
    n = 0; enumerated = 0; minimum = 0; maximum = 0; parameter = 0; hasUnit = 0; hasLog = 0
}

function dsp() {
    if ($0 ~ /^\ta lv2:(Plugin|InstrumentPlugin) ;$/ && !project) sub(/ ;$/, " , doap:Project ;")
    if ($0 ~ /doap:Project/) project = 1
    if ($0 ~ /^\t\tfoaf:mbox <> ;$/) return
    line[++n] = $0
    isValue[n] = 0
    if ($1 == "lv2:minimum") minimum = $2 + 0
    if ($1 == "lv2:maximum") maximum = $2 + 0
    if ($0 ~ /a lv2:Parameter/) parameter = 1
    if ($0 ~ /lv2:enumeration/) enumerated = 1
    if ($0 ~ /units:unit/) hasUnit = 1
    if ($0 ~ /logarithmic/) hasLog = 1
    if ($1 == "rdf:value") { isValue[n] = 1; value[n] = $2 + 0 }
    if ($0 ~ / \.$/ || $0 == "") flushParameter()
}

# A manifest block ends with a blank line; a program preset of the wrapper
# has no label and restores only the program number.
function flushManifest(   i, drop) {
    drop = programPreset && unnamed
    for (i = 1; i <= n; ++i) if (!drop) print line[i]
    n = 0; programPreset = 0; unnamed = 0
}

function manifest() {
    line[++n] = $0
    if ($0 ~ /:Program> "[0-9]+"\^\^xsd:int/) programPreset = 1
    if ($0 ~ /^\trdfs:label "" ;$/) unnamed = 1
    if ($0 == "") flushManifest()
}

function ui() {
    if ($0 ~ /^\t[a-z0-9]+:[A-Za-z]+$/) section = $1
    if (section == "lv2:extensionData" && $0 ~ /^\t\tui:noUserResize ,$/) return
    if (section == "lv2:optionalFeature" && $0 ~ /^\t\topts:interface ,$/) return
    print
}

file == "dsp" { dsp(); next }
file == "manifest" { manifest(); next }
file == "ui" { ui(); next }

END {
    if (file == "dsp") flushParameter()
    if (file == "manifest") flushManifest()
}
