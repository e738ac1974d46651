# bash completion for kvhost: commands, their options, the values of the
# options that take a fixed set, and device prefixes for addresses.
# Installed as share/bash-completion/completions/kvhost.

_kvhost() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="read write force dump restore shell devices version demo help"
    local connection="--port --framing --break-ms --baud --timeout --retries --delay --trace --log --quiet --module --hostlib"
    local devices="DM CM TM EM FM ZF W VM Z ZD AT CTH CTC PCTC T PT C PC CR MR LR R B"

    local command="" index
    for ((index = 1; index < cword; index++)); do
        case " $commands " in
            *" ${words[index]} "*) command=${words[index]}; break ;;
        esac
    done

    case $prev in
        --port)
            COMPREPLY=($(compgen -f -- "${cur:-/dev/tty}"))
            return ;;
        --tags | --log | --module | --hostlib | --history)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --format)
            COMPREPLY=($(compgen -W "unsigned signed 32-bit hex float" -- "$cur"))
            return ;;
        --framing)
            COMPREPLY=($(compgen -W "8E1 8N1 8O1 7E1 7O1 8E2 8N2" -- "$cur"))
            return ;;
        --baud)
            COMPREPLY=($(compgen -W "300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200" -- "$cur"))
            return ;;
        --break-ms | --timeout | --retries | --delay | --watch | --polls)
            # A number of the user's own: nothing to offer.
            return ;;
    esac

    local options
    case $command in
        read) options="--format --contact --watch --polls --tags --json --csv $connection --help" ;;
        write) options="--format --json $connection --help" ;;
        force) options="--json $connection --help" ;;
        dump) options="--contact --json $connection --help" ;;
        restore) options="--dry-run --json $connection --help" ;;
        shell) options="--history --json $connection --help" ;;
        devices | version) options="--json --module --hostlib --help" ;;
        demo) options="--json --baud --timeout --retries --delay --trace --log --module --hostlib --help" ;;
        help) options="--json --help" ;;
        "") options="$connection --json --help --version" ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    case $command in
        read | write | force | dump)
            # The first word after the command is the address: offer the
            # device prefixes, in the case the user started typing.
            local first_argument=1 word
            for ((index = index + 1; index < cword; index++)); do
                word=${words[index]}
                case $word in
                    --port | --framing | --break-ms | --baud | --timeout | --retries | --delay | --log | --module | --hostlib | --format | --watch | --polls | --tags)
                        index=$((index + 1)) ;;
                    -*) ;;
                    *) first_argument=0 ;;
                esac
            done
            if ((first_argument)); then
                local list=$devices
                [[ $cur == [a-z]* ]] && list=${devices,,}
                COMPREPLY=($(compgen -W "$list" -- "$cur"))
                compopt -o nospace 2>/dev/null
            elif [[ $command == force ]]; then
                COMPREPLY=($(compgen -W "on off" -- "$cur"))
            fi
            ;;
        restore)
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        help)
            COMPREPLY=($(compgen -W "${commands% help}" -- "$cur")) ;;
    esac
}
complete -F _kvhost kvhost
