# e2eTexts.sh: the program's own texts that the end-to-end tests look for,
# in one place for both languages. Sourced by guiLab.sh; call
#
#   gl_texts LANG        (en or pt-br)
#
# to set the T_* variables. Texts with counts are printf formats (T_*_FMT),
# filled with gl_started N, gl_summary V M N T C R F and the other gl_*
# below. A text that a test looks for lives here, not in the test.
# shellcheck disable=SC2034 # the T_* are read by the tests
T_TITLE='^Korvane ZRN \(Zornflash\) 1\.1$'

# shellcheck disable=SC2034
gl_texts() {
    case "$1" in
        en)
            T_ADAPTERS="Network adapters"
            T_ADAPTER_SELECTED="Selected network adapter:"
            T_ADAPTER_CHOSEN="Selected network adapter: 0.0.0.0"
            T_FOUND="New interface found:"
            T_UNSUPPORTED="Interface of an unsupported model ignored:"
            T_LIMIT="Interface limit reached, new interfaces are ignored until one leaves the list. Limit:"
            T_UNSUPPORTED_LIMIT="Too many interfaces of unsupported models, the next ones are ignored without a log line. Limit:"
            T_DOWNLOAD_TITLE="Search firmwares from Korvane's website"
            T_DOWNLOADED="Downloads completed, total downloaded firmwares:"
            T_NO_LOCAL_FIRMWARE="INFO: No local firmware file, start search on Korvane's webiste."
            T_CONFIRM_ALL="Update all outdated"
            T_CONFIRM_SELECTED="Update selected"
            T_UPLOADING="Uploading new firmware..."
            T_UPLOADED="Firmware uploaded successfully."
            T_CANCELLED="Operation canceled.."
            T_TIMEOUT="Interface removed from list by TIMEOUT, restart and try again."
            T_RESET="IP Reset"
            T_HELD_TITLE="Interfaces left locked"
            T_HELD_RELEASED_FMT="Interface %s (ID %s) left locked by the previous run: released."
            T_FLEET="Fleet"
            T_OUTDATED="outdated"
            T_EXPORT="Export CSV"
            T_EXPORTED_FMT="Fleet table exported: %s row(s) to"
            T_STARTED_FMT="Batch started: %s interface(s) to update."
            T_SUMMARY_FMT="Batch finished: %s verified, %s mismatched, %s not seen, %s timed out, %s cancelled, %s refused, %s failed"
            T_OUTSIDE_FMT="WARNING! %s (%s) IP:%s is outside every network of this PC (%s)"
            T_SHARED_FMT="WARNING! Possible address conflict: %s (%s) and %s (%s) answer from the same address %s."
            T_NO_FIRMWARE_FOLDER_FMT="The firmware folder %s holds no firmware for %s; zornflash-cli download fetches it."
            T_NOT_A_VERSION_FMT="%s %s: not a version (two digits, such as 12); its file is left out"
            T_BATCH_PROGRESS_FMT="%s of %s interfaces done, %s of %s lines sent, "
            ;;
        pt-br)
            T_ADAPTERS="Adaptadores de rede"
            T_ADAPTER_SELECTED="Adaptador de rede selecionado:"
            T_ADAPTER_CHOSEN="Adaptador de rede selecionado: 0.0.0.0"
            T_FOUND="Nova interface encontrada:"
            T_UNSUPPORTED="Interface de modelo não suportado ignorada:"
            T_LIMIT="Limite de interfaces atingido, novas interfaces são ignoradas até que uma saia da lista. Limite:"
            T_UNSUPPORTED_LIMIT="Interfaces de modelos não suportados demais, as próximas são ignoradas sem linha de log. Limite:"
            T_DOWNLOAD_TITLE="Buscar firmwares do site da Korvane"
            T_DOWNLOADED="Downloads finalizados, total de fimwares baixados:"
            T_NO_LOCAL_FIRMWARE="INFO: Nenhum arquivo de firmware local, iniciar busca no site da Korvane."
            T_CONFIRM_ALL="Atualizar todas as desatualizadas"
            T_CONFIRM_SELECTED="Atualizar selecionadas"
            T_UPLOADING="Enviando novo firmware..."
            T_UPLOADED="Firmware enviado com sucesso."
            T_CANCELLED="Operação cancelada."
            T_TIMEOUT="Interface removida da lista por TIMEOUT, reinicie e tente novamente."
            T_RESET="Reset de IP"
            T_HELD_TITLE="Interfaces deixadas travadas"
            T_HELD_RELEASED_FMT="Interface %s (ID %s) deixada travada pela execução anterior: liberada."
            T_FLEET="Frota"
            T_OUTDATED="desatualizada"
            T_EXPORT="Exportar CSV"
            T_EXPORTED_FMT="Tabela da frota exportada: %s linha(s) em"
            T_STARTED_FMT="Lote iniciado: %s interface(s) a atualizar."
            T_SUMMARY_FMT="Lote concluído: %s verificada(s), %s com outra versão, %s não vista(s), %s por tempo esgotado, %s cancelada(s), %s recusada(s), %s com falha"
            T_OUTSIDE_FMT="ATENÇÃO! %s (%s) IP:%s está fora de todas as redes deste PC (%s)"
            T_SHARED_FMT="ATENÇÃO! Possível conflito de endereço: %s (%s) e %s (%s) respondem do mesmo endereço %s."
            T_NO_FIRMWARE_FOLDER_FMT="A pasta de firmware %s não tem firmware para %s; zornflash-cli download o busca."
            T_NOT_A_VERSION_FMT="%s %s: não é uma versão (dois dígitos, como 12); seu arquivo fica de fora"
            T_BATCH_PROGRESS_FMT="%s de %s interfaces concluídas, %s de %s linhas enviadas, "
            ;;
        *)
            echo "gl_texts: unknown language $1" >&2
            return 2
            ;;
    esac
}

# gl_started N: the log line of a batch of N interfaces.
gl_started() {
    # shellcheck disable=SC2059 # the format is ours
    printf "$T_STARTED_FMT" "$1"
}

# gl_summary VERIFIED MISMATCHED NOTSEEN TIMEDOUT CANCELLED REFUSED FAILED:
# the log line of a batch's end.
gl_summary() {
    # shellcheck disable=SC2059 # the format is ours
    printf "$T_SUMMARY_FMT" "$@"
}

# gl_exported N: the log line of the Fleet table exported with N rows (the
# file's path follows it).
gl_exported() {
    # shellcheck disable=SC2059 # the format is ours
    printf "$T_EXPORTED_FMT" "$1"
}

# gl_outside MODEL ID IP NETWORKS: the address doctor's line of an
# interface outside every network of the PC.
gl_outside() {
    # shellcheck disable=SC2059 # the format is ours
    printf "$T_OUTSIDE_FMT" "$@"
}

# gl_shared MODEL1 ID1 MODEL2 ID2 IP: the address doctor's line of two
# interfaces on one address.
gl_shared() {
    # shellcheck disable=SC2059 # the format is ours
    printf "$T_SHARED_FMT" "$@"
}

# gl_held_released IP ID: the log line of an interface left locked by the
# previous run, released at the start.
gl_held_released() {
    # shellcheck disable=SC2059 # the format is ours
    printf "$T_HELD_RELEASED_FMT" "$@"
}
